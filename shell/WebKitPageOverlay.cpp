// The overlay's engine: WebKitGTK renders the page in a GTK off-screen
// window, driven from the game's loop (its main context is run each turn;
// no thread of its own), and the picture it damages is copied into a
// texture of the game's driver that each frame draws at the request's place.
// Compiled only where the engine was found (shell/CMakeLists.txt).
#ifdef VOK_HAVE_WEB_PAGE_OVERLAY
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/render/MultiMediaDriver.h"
#include "game/display/D3DScense.h"
#include "platform/GameWindow.h"
#include "platform/KeyInput.h"
#include "shell/WebPageOverlay.h"

namespace vokshell {

using VokD3D::PLog;

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
// A turn runs the engine's pending work up to this many dispatches, so a
// busy page never holds the game's frame.
constexpr int kDispatchesPerTurn = 64;
constexpr const char* kMessageChannel = "vokPage";

// Reports a click on an element with an id (the page's controls: "hidewnd",
// "refresh", "ButtonOK", "ButtonCancel"); the overlay ignores other ids.
constexpr const char* kClickScript =
    "document.addEventListener('click', function (e) {"
    "  for (var t = e.target; t; t = t.parentElement) {"
    "    if (t.id) { window.webkit.messageHandlers.vokPage.postMessage(String(t.id)); return; }"
    "  }"
    "}, true);";

constexpr const char* kErrorPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>页面无法显示</title></head>"
    "<body style=\"background:#fff;color:#000;font:14px sans-serif;margin:16px\">"
    "<p>页面无法显示。</p>"
    "<p><a href=\"#\" id=\"refresh\">刷新</a> &nbsp; <a href=\"#\" id=\"hidewnd\">关闭</a></p>"
    "</body></html>";

bool StartGtk() {
    static const bool started = [] {
        // The game window is an X11 window; the engine's off-screen window
        // goes to the same display server.
        gdk_set_allowed_backends("x11");
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    return started;
}

class CWebKitHost;

// What the page tells the dialog: a click on one of its elements, a load
// that failed.
struct SPageEvents {
    std::function<void(const char* id)> element;
    std::function<void()> navigateError;
};

// The overlay object: the dialog's rules over the WebKit host.
class CWebKitOverlay : public IGameOverlay, public IWebPageProbe {
public:
    explicit CWebKitOverlay(SWebOverlaySetup setup);
    ~CWebKitOverlay() override;
    bool Ready() const;

    void ShowRequest(const VokD3D::SHtmlRequest* request) override { m_overlay->ShowRequest(request); }
    void HideRequest() override { m_overlay->HideRequest(); }
    void FollowParent(int x, int y) override { m_overlay->FollowParent(x, y); }
    void OnParentActivate(bool active) override { m_overlay->OnParentActivate(active); }
    void Pump(uint32_t nowMs) override;
    bool TakeInput(uint32_t message, uint32_t wParam, int32_t lParam) override;

    int LoadsFinished() const override;
    int NavigationsRefused() const override;
    int RequestsRefused() const override { return m_requestsRefused; }
    int DownloadsRefused() const override;
    std::string CurrentUrl() const override;
    bool Drawing() const override;
    int PicturesTaken() const override;

private:
    std::unique_ptr<CWebKitHost> m_host;
    std::unique_ptr<CHtmlOverlay> m_overlay;
    VokD3D::CD3DScense* m_display;
    int m_requestsRefused = 0;
};

class CWebKitHost : public VokD3D::IOverlayHost {
public:
    CWebKitHost(const SWebOverlaySetup& setup) : m_setup(setup) {}
    ~CWebKitHost() override {
        // The engine may finalise its objects later than this: nothing of
        // theirs may call back into a host that has gone.
        if (m_content) g_signal_handlers_disconnect_by_data(m_content, this);
        if (m_context) g_signal_handlers_disconnect_by_data(m_context, this);
        if (m_view) g_signal_handlers_disconnect_by_data(m_view, this);
        if (m_window) {
            g_signal_handlers_disconnect_by_data(m_window, this);
            gtk_widget_destroy(m_window);
        }
        if (m_content) g_object_unref(m_content);
        if (m_context) g_object_unref(m_context);
        if (m_driver && m_texture) m_driver->DeleteTexture(&m_texture);
        // What the engine still has to do for the destroyed view (its web
        // process's ending) runs now, not in a later game's turn.
        RunPending();
    }

    bool Start() {
        if (!StartGtk()) {
            PLog(0)->Output(kSinks, VokD3D::LOG_ERROR, "overlay: no display server for the page engine");
            return false;
        }
        m_context = webkit_web_context_new_ephemeral();
        // The web process runs in the engine's own sandbox: no file system
        // but what the engine needs, no access to this user's files.
        webkit_web_context_set_sandbox_enabled(m_context, TRUE);
        // The one thing it is let see besides: the display server's sockets
        // (read-only; a socket is still connected to), without which the web
        // process cannot start.
        if (g_file_test("/tmp/.X11-unix", G_FILE_TEST_IS_DIR))
            webkit_web_context_add_path_to_sandbox(m_context, "/tmp/.X11-unix", TRUE);
        // The overlay never writes the player's files: whatever the engine
        // would start downloading is stopped before it picks a place.
        g_signal_connect(m_context, "download-started", G_CALLBACK(&CWebKitHost::OnDownloadStarted), this);
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        m_content = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content));
        webkit_user_content_manager_register_script_message_handler(content, kMessageChannel);
        g_signal_connect(content, "script-message-received::vokPage", G_CALLBACK(&CWebKitHost::OnScriptMessage), this);
        WebKitUserScript* script = webkit_user_script_new(kClickScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);

        WebKitSettings* settings = webkit_settings_new();
        // Drawn by the view itself, so the off-screen window holds the picture.
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
        webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);

        m_view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "user-content-manager",
                                         content, "settings", settings, nullptr));
        g_object_unref(content);
        g_object_unref(settings);
        g_signal_connect(m_view, "decide-policy", G_CALLBACK(&CWebKitHost::OnDecidePolicy), this);
        g_signal_connect(m_view, "load-failed", G_CALLBACK(&CWebKitHost::OnLoadFailed), this);
        g_signal_connect(m_view, "load-changed", G_CALLBACK(&CWebKitHost::OnLoadChanged), this);
        g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(&CWebKitHost::OnProcessEnded), this);

        m_window = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(m_window), m_view);
        g_signal_connect(m_window, "damage-event", G_CALLBACK(&CWebKitHost::OnDamage), this);
        gtk_window_set_default_size(GTK_WINDOW(m_window), 16, 16);
        gtk_widget_show_all(m_window);
        return true;
    }

    // ---- the dialog's host ----------------------------------------------------------
    // The page is drawn into the game window itself: its place is kept in
    // the window's client coordinates, and screen positions are the
    // window's position added.
    void ClientToScreen(int& x, int& y) override {
        int wx = 0, wy = 0;
        if (m_setup.window) vokplat::GameWindowPosition(m_setup.window, &wx, &wy);
        x += wx;
        y += wy;
    }
    void MoveOverlay(int x, int y, int width, int height) override {
        int wx = 0, wy = 0;
        if (m_setup.window) vokplat::GameWindowPosition(m_setup.window, &wx, &wy);
        m_x = x - wx;
        m_y = y - wy;
        width = std::max(width, 1);
        height = std::max(height, 1);
        if (width != m_width || height != m_height) {
            m_width = width;
            m_height = height;
            gtk_widget_set_size_request(m_view, width, height);
            gtk_window_resize(GTK_WINDOW(m_window), width, height);
            m_dirty = true;
        }
    }
    void Navigate(const char* url) override {
        m_errorShown = false;
        m_url = url;
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_view), url);
    }
    void ShowErrorPage() override {
        // Under the failed address, so that "refresh" goes back to it.
        m_errorShown = true;
        webkit_web_view_load_alternate_html(WEBKIT_WEB_VIEW(m_view), kErrorPage,
                                            m_url.empty() ? "about:blank" : m_url.c_str(), nullptr);
    }
    void ShowOverlay(bool show) override {
        m_shown = show;
        if (show) {
            // The page has the keyboard focus of its window while it shows.
            gtk_widget_grab_focus(m_view);
            SendFocus(true);
        } else {
            SendFocus(false);
        }
    }
    // The page lives inside the game window: the game window keeps the
    // activation throughout.
    void ActivateGameWindow() override {}
    bool GameWindowActive() override { return true; }
    void MoveMarker(VokD3D::SInstance* anchor, uint32_t attribute, float x, float y, float z) override {
        if (m_setup.hooks.moveMarker) m_setup.hooks.moveMarker(anchor, attribute, x, y, z);
    }
    int SetUIFocus(int control) override { return m_setup.hooks.setUIFocus ? m_setup.hooks.setUIFocus(control) : -1; }

    // ---- the loop's side ------------------------------------------------------------
    void RunPending() {
        for (int i = 0; i < kDispatchesPerTurn && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
    }
    void Pump() {
        RunPending();
        if (m_shown && m_dirty) TakePicture();
    }
    void TakePicture() {
        GdkPixbuf* pixbuf = gtk_offscreen_window_get_pixbuf(GTK_OFFSCREEN_WINDOW(m_window));
        if (!pixbuf) return;
        m_dirty = false;
        const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
        const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
        const guchar* bytes = gdk_pixbuf_read_pixels(pixbuf);
        if (w > 0 && h > 0 && channels >= 3 && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
            m_picture.assign(size_t(w) * size_t(h), VokD3D::Color4());
            for (int y = 0; y < h; ++y) {
                const guchar* row = bytes + size_t(y) * size_t(stride);
                for (int x = 0; x < w; ++x) {
                    const guchar* p = row + size_t(x) * size_t(channels);
                    m_picture[size_t(y) * size_t(w) + size_t(x)] =
                        VokD3D::Color4(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1.0f);
                }
            }
            m_pictureW = w;
            m_pictureH = h;
            m_pictureNew = true;
            ++m_pictures;
        }
        g_object_unref(pixbuf);
    }
    // Runs inside the frame, on the game's thread as the pump does: the
    // picture needs no lock.
    void DrawOver(VokD3D::IMultiMediaDriver& driver) {
        if (!m_shown || m_picture.empty()) return;
        m_driver = &driver;
        if (m_pictureNew) {
            m_pictureNew = false;
            if (m_texture && (m_textureW != m_pictureW || m_textureH != m_pictureH)) driver.DeleteTexture(&m_texture);
            if (!m_texture) {
                m_texture = driver.CreateTexture(unsigned(m_pictureW), unsigned(m_pictureH), 0xFF000000ul, 0u);
                m_textureW = m_pictureW;
                m_textureH = m_pictureH;
            }
            if (!m_texture || !driver.FillLightMapTex(m_picture.data(), m_texture)) {
                PLog(0)->Output(kSinks, VokD3D::LOG_ERROR, "overlay: the page's picture (%dx%d) cannot be drawn",
                                m_pictureW, m_pictureH);
                if (m_texture) driver.DeleteTexture(&m_texture);
                m_picture.clear();
                return;
            }
        }
        if (!m_texture) return;
        m_drawing = true;
        driver.Render2DEntity(m_texture, float(m_x) + float(m_textureW) / 2.0f, float(m_y) + float(m_textureH) / 2.0f,
                              0.0f, 1.0f, 1.0f, 0.0f, 0, 0, m_textureW, m_textureH, 1.0f);
    }

    // ---- input ----------------------------------------------------------------------
    bool TakeInput(uint32_t message, uint32_t wParam, int32_t lParam) {
        using namespace vokplat;
        if (!m_shown) return false;
        const int px = int16_t(uint32_t(lParam) & 0xFFFF) - m_x, py = int16_t(uint32_t(lParam) >> 16) - m_y;
        const bool inside = px >= 0 && py >= 0 && px < m_width && py < m_height;
        switch (message) {
        case kMsgMouseMove:
            if (!inside) return false;
            SendMotion(px, py);
            return true;
        case kMsgLButtonDown:
        case kMsgLButtonUp:
        case kMsgRButtonDown:
        case kMsgRButtonUp:
        case kMsgMButtonDown:
        case kMsgMButtonUp: {
            if (!inside) return false;
            const bool down = message == kMsgLButtonDown || message == kMsgRButtonDown || message == kMsgMButtonDown;
            const guint button = (message == kMsgLButtonDown || message == kMsgLButtonUp)   ? 1
                                 : (message == kMsgMButtonDown || message == kMsgMButtonUp) ? 2
                                                                                            : 3;
            SendMotion(px, py);
            SendButton(down, button, px, py);
            return true;
        }
        case kMsgLButtonDblClk: return inside;
        case kMsgMouseWheel: {
            if (!inside) return false;
            SendScroll(int16_t(wParam >> 16) > 0, px, py);
            return true;
        }
        case kMsgKeyDown:
        case kMsgKeyUp: {
            const guint keyval = SpecialKey(wParam);
            if (keyval) SendKey(message == kMsgKeyDown, keyval);
            return true;
        }
        case kMsgChar: {
            // Characters come as bytes; only plain ASCII is typed into the
            // page here (control characters come as keys).
            if (wParam >= 0x20 && wParam < 0x7F) {
                const guint keyval = gdk_unicode_to_keyval(wParam);
                SendKey(true, keyval);
                SendKey(false, keyval);
            }
            return true;
        }
        case kMsgSysKeyDown:
        case kMsgSysKeyUp:
            // Alt and its keys stay the game's (its window commands).
            return false;
        default: return false;
        }
    }

    SPageEvents pageEvent;

    int loadsFinished = 0;
    int refused = 0;
    int downloadsRefused = 0;
    bool Drawing() const { return m_shown && m_drawing; }
    int Pictures() const { return m_pictures; }
    std::string Url() const {
        const char* u = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(m_view));
        return u ? u : "";
    }

private:
    static guint SpecialKey(uint32_t vk) {
        switch (vk) {
        case 0x08: return GDK_KEY_BackSpace;
        case 0x09: return GDK_KEY_Tab;
        case 0x0D: return GDK_KEY_Return;
        case 0x1B: return GDK_KEY_Escape;
        case 0x25: return GDK_KEY_Left;
        case 0x26: return GDK_KEY_Up;
        case 0x27: return GDK_KEY_Right;
        case 0x28: return GDK_KEY_Down;
        case 0x2E: return GDK_KEY_Delete;
        case 0x24: return GDK_KEY_Home;
        case 0x23: return GDK_KEY_End;
        default: return 0;
        }
    }
    GdkDevice* Pointer() const {
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(m_view));
        return seat ? gdk_seat_get_pointer(seat) : nullptr;
    }
    GdkDevice* Keyboard() const {
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(m_view));
        return seat ? gdk_seat_get_keyboard(seat) : nullptr;
    }
    // Straight to the widget: the toolkit's own dispatch would take an
    // implicit grab on a window that has no window-system side.
    void Deliver(GtkWidget* to, GdkEvent* event) {
        gtk_widget_event(to, event);
        gdk_event_free(event);
        RunPending();
    }
    void SendMotion(int x, int y) {
        GdkWindow* w = gtk_widget_get_window(m_view);
        if (!w) return;
        GdkEvent* e = gdk_event_new(GDK_MOTION_NOTIFY);
        e->motion.window = GDK_WINDOW(g_object_ref(w));
        e->motion.send_event = TRUE;
        e->motion.time = GDK_CURRENT_TIME;
        e->motion.x = x;
        e->motion.y = y;
        e->motion.x_root = x;
        e->motion.y_root = y;
        gdk_event_set_device(e, Pointer());
        Deliver(m_view, e);
    }
    void SendButton(bool down, guint button, int x, int y) {
        GdkWindow* w = gtk_widget_get_window(m_view);
        if (!w) return;
        GdkEvent* e = gdk_event_new(down ? GDK_BUTTON_PRESS : GDK_BUTTON_RELEASE);
        e->button.window = GDK_WINDOW(g_object_ref(w));
        e->button.send_event = TRUE;
        e->button.time = GDK_CURRENT_TIME;
        e->button.x = x;
        e->button.y = y;
        e->button.x_root = x;
        e->button.y_root = y;
        e->button.button = button;
        e->button.state = down ? 0 : GDK_BUTTON1_MASK;
        gdk_event_set_device(e, Pointer());
        Deliver(m_view, e);
    }
    void SendScroll(bool up, int x, int y) {
        GdkWindow* w = gtk_widget_get_window(m_view);
        if (!w) return;
        GdkEvent* e = gdk_event_new(GDK_SCROLL);
        e->scroll.window = GDK_WINDOW(g_object_ref(w));
        e->scroll.send_event = TRUE;
        e->scroll.time = GDK_CURRENT_TIME;
        e->scroll.x = x;
        e->scroll.y = y;
        e->scroll.direction = up ? GDK_SCROLL_UP : GDK_SCROLL_DOWN;
        gdk_event_set_device(e, Pointer());
        Deliver(m_view, e);
    }
    void SendKey(bool down, guint keyval) {
        GdkWindow* w = gtk_widget_get_window(m_window);
        if (!w) return;
        GdkEvent* e = gdk_event_new(down ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
        e->key.window = GDK_WINDOW(g_object_ref(w));
        e->key.send_event = TRUE;
        e->key.time = GDK_CURRENT_TIME;
        e->key.keyval = keyval;
        GdkKeymapKey* keys = nullptr;
        gint n = 0;
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gtk_widget_get_display(m_view)), keyval, &keys,
                                              &n) &&
            n > 0)
            e->key.hardware_keycode = guint16(keys[0].keycode);
        g_free(keys);
        gdk_event_set_device(e, Keyboard());
        Deliver(m_window, e);
    }
    // Told to the view alone: the off-screen window has no window-system
    // side for the toolkit's window focus to act on.
    void SendFocus(bool in) {
        GdkWindow* w = gtk_widget_get_window(m_view);
        if (!w) return;
        GdkEvent* e = gdk_event_new(GDK_FOCUS_CHANGE);
        e->focus_change.window = GDK_WINDOW(g_object_ref(w));
        e->focus_change.send_event = TRUE;
        e->focus_change.in = in ? 1 : 0;
        gdk_event_set_device(e, Keyboard());
        Deliver(m_view, e);
    }

    // ---- the engine's signals -------------------------------------------------------
    static gboolean OnDamage(GtkWidget*, GdkEvent*, CWebKitHost* self) {
        self->m_dirty = true;
        return FALSE;
    }
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   CWebKitHost* self) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            // Left to the engine, an answer it cannot show (or one sent as
            // an attachment) is downloaded into the player's folders
            // without asking: it is shown, or refused.
            WebKitResponsePolicyDecision* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (webkit_response_policy_decision_is_mime_type_supported(answer)) {
                webkit_policy_decision_use(decision);
                return TRUE;
            }
            WebKitURIResponse* response = webkit_response_policy_decision_get_response(answer);
            const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
            const char* mime = response ? webkit_uri_response_get_mime_type(response) : nullptr;
            webkit_policy_decision_ignore(decision);
            ++self->downloadsRefused;
            PLog(0)->Output(kSinks, VokD3D::LOG_WARNING,
                            "overlay: \"%s\" answered with what the overlay cannot show (%s); not downloaded",
                            uri ? uri : "", mime ? mime : "no type");
            return TRUE;
        }
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        const std::string url = uri ? uri : "";
        const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        if (!newWindow && (url.empty() || url == "about:blank" || self->m_setup.policy.Allows(url))) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        webkit_policy_decision_ignore(decision);
        ++self->refused;
        // What the player follows out of the named addresses opens in the
        // browser; what a page starts by itself does not open anything.
        const bool byPlayer = webkit_navigation_action_is_user_gesture(action);
        PLog(0)->Output(kSinks, VokD3D::LOG_WARNING, "overlay: \"%s\" is not loaded over the game%s", url.c_str(),
                        byPlayer ? "; opened in the browser" : "");
        if (byPlayer && self->m_setup.openInBrowser && VokD3D::IsWebUrl(url.c_str()))
            self->m_setup.openInBrowser(url.c_str());
        return TRUE;
    }
    static void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, CWebKitHost* self) {
        WebKitURIRequest* request = webkit_download_get_request(download);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        webkit_download_cancel(download);
        ++self->downloadsRefused;
        PLog(0)->Output(kSinks, VokD3D::LOG_WARNING, "overlay: the page's download of \"%s\" is refused",
                        uri ? uri : "");
    }
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, CWebKitHost* self) {
        // A load the policy stopped, or the next navigation cut short, is
        // not a failed page.
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
            g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
            return FALSE;
        PLog(0)->Output(kSinks, VokD3D::LOG_WARNING, "overlay: \"%s\" failed to load: %s", uri ? uri : "",
                        error ? error->message : "");
        if (self->m_errorShown) return FALSE;
        if (self->pageEvent.navigateError) self->pageEvent.navigateError();
        return TRUE;
    }
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, CWebKitHost* self) {
        if (event == WEBKIT_LOAD_FINISHED) {
            ++self->loadsFinished;
            self->m_dirty = true;
        }
    }
    static void OnProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason reason, CWebKitHost* self) {
        PLog(0)->Output(kSinks, VokD3D::LOG_ERROR, "overlay: the page engine's process ended (%d)", int(reason));
        // Once: an engine that cannot show even the error page is not
        // started again and again.
        if (!self->m_errorShown && self->pageEvent.navigateError) self->pageEvent.navigateError();
    }
    static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, CWebKitHost* self) {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!value || !jsc_value_is_string(value)) return;
        gchar* id = jsc_value_to_string(value);
        const std::string element = id ? id : "";
        g_free(id);
        if (self->pageEvent.element) self->pageEvent.element(element.c_str());
    }

    SWebOverlaySetup m_setup;
    WebKitWebContext* m_context = nullptr;
    GtkWidget* m_window = nullptr;
    GtkWidget* m_view = nullptr;
    WebKitUserContentManager* m_content = nullptr;
    std::string m_url;
    int m_x = 0, m_y = 0, m_width = 16, m_height = 16;
    bool m_shown = false;
    bool m_dirty = false;
    bool m_errorShown = false;
    bool m_drawing = false;
    std::vector<VokD3D::Color4> m_picture;
    int m_pictureW = 0, m_pictureH = 0;
    bool m_pictureNew = false;
    int m_pictures = 0;
    VokD3D::IMultiMediaDriver* m_driver = nullptr;
    void* m_texture = nullptr;
    int m_textureW = 0, m_textureH = 0;
};

CWebKitOverlay::CWebKitOverlay(SWebOverlaySetup setup) : m_display(setup.display) {
    auto host = std::make_unique<CWebKitHost>(setup);
    if (!host->Start()) return;
    m_host = std::move(host);
    m_overlay = std::make_unique<CHtmlOverlay>(*m_host, setup.openInBrowser);
    const COverlayPagePolicy policy = setup.policy;
    m_overlay->allowInOverlay = [this, policy](const char* url) {
        const bool allowed = policy.Allows(url);
        if (!allowed) ++m_requestsRefused;
        return allowed;
    };
    CHtmlOverlay* overlay = m_overlay.get();
    m_host->pageEvent.element = [overlay](const char* id) { overlay->Dialog().OnPageEvent(id); };
    m_host->pageEvent.navigateError = [overlay] { overlay->Dialog().OnNavigateError(); };
    CWebKitHost* host2 = m_host.get();
    if (m_display) m_display->drawOverFrame = [host2](VokD3D::IMultiMediaDriver& d) { host2->DrawOver(d); };
}

CWebKitOverlay::~CWebKitOverlay() {
    if (m_display) m_display->drawOverFrame = nullptr;
    m_overlay.reset();
    m_host.reset();
}

bool CWebKitOverlay::Ready() const { return m_host && m_overlay; }

void CWebKitOverlay::Pump(uint32_t nowMs) {
    m_overlay->Pump(nowMs);
    m_host->Pump();
}

bool CWebKitOverlay::TakeInput(uint32_t message, uint32_t wParam, int32_t lParam) {
    return m_host->TakeInput(message, wParam, lParam);
}

int CWebKitOverlay::LoadsFinished() const { return m_host->loadsFinished; }
int CWebKitOverlay::NavigationsRefused() const { return m_host->refused; }
int CWebKitOverlay::DownloadsRefused() const { return m_host->downloadsRefused; }
std::string CWebKitOverlay::CurrentUrl() const { return m_host->Url(); }
bool CWebKitOverlay::Drawing() const { return m_host->Drawing(); }
int CWebKitOverlay::PicturesTaken() const { return m_host->Pictures(); }

}  // namespace

bool WebPageOverlayBuilt() { return true; }

std::unique_ptr<IGameOverlay> MakeWebPageOverlay(SWebOverlaySetup setup) {
    auto overlay = std::make_unique<CWebKitOverlay>(std::move(setup));
    if (!overlay->Ready()) return nullptr;
    return overlay;
}

}  // namespace vokshell

#endif  // VOK_HAVE_WEB_PAGE_OVERLAY
