/*
 * Lists the materials, with their texture file names, that the meshes of a text-format .x file
 * use. ParseXMaterialNames checks the header, then Parser pulls tokens from Lexer one at a time
 * and builds a tree of objects, dropping numbers and other plain data. Only when the whole text
 * has parsed does Collector walk the tree in file order and append entries to the caller's vector.
 * That order matters, because a mesh can refer by name only to top-level materials that come
 * before it.
 */
#include "engine/foundation/driver_irr/internal/XMaterialNames.h"

#include <cstring>
#include <map>
#include <memory>

namespace VokD3D {

namespace {

// Bounds the recursion so that deeply nested input cannot exhaust the stack. A top-level body is
// depth 1, so 64 nested levels parse and a 65th fails the whole file.
constexpr int kMaxDepth = 64;

struct Token {
    enum Kind { End, Open, Close, Separator, String, Word, Guid } kind = End;
    std::string text;
};

// Reads tokens from the text, bounded by its size.
class Lexer {
public:
    // Keeps the pointer without copying the text, so the buffer must outlive the lexer. Tokens
    // hold copies.
    Lexer(const char* data, size_t size, size_t start) : m_data(data), m_size(size), m_pos(start) {}

    Token Next() {
        SkipSpace();
        Token t;
        // The default kind is End, and the position no longer moves, so further calls keep
        // returning End.
        if (m_pos >= m_size) return t;
        const char c = m_data[m_pos];
        if (c == '{') {
            ++m_pos;
            t.kind = Token::Open;
        } else if (c == '}') {
            ++m_pos;
            t.kind = Token::Close;
        } else if (c == ';' || c == ',') {
            ++m_pos;
            t.kind = Token::Separator;
        } else if (c == '"') {
            // There are no escapes: a backslash stays in the text as it is, and the next quote
            // ends the string. An unclosed string runs to the end of the data.
            ++m_pos;
            const size_t start = m_pos;
            while (m_pos < m_size && m_data[m_pos] != '"') ++m_pos;
            t.kind = Token::String;
            t.text.assign(m_data + start, m_pos - start);
            if (m_pos < m_size) ++m_pos;  // closing quote
        } else if (c == '<') {
            while (m_pos < m_size && m_data[m_pos] != '>') ++m_pos;
            if (m_pos < m_size) ++m_pos;
            t.kind = Token::Guid;
        } else {
            // Every token takes at least one byte, whatever the byte is.
            const size_t start = m_pos++;
            while (m_pos < m_size && !IsSpace(m_data[m_pos]) && !IsDelimiter(m_data[m_pos])) ++m_pos;
            t.kind = Token::Word;
            t.text.assign(m_data + start, m_pos - start);
        }
        return t;
    }

private:
    // strchr also matches the terminating zero of its list, so without the first test a zero byte
    // would count as a delimiter.
    static bool IsDelimiter(char c) { return c != '\0' && strchr("{};,\"<", c) != nullptr; }
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
    void SkipSpace() {
        while (m_pos < m_size) {
            const char c = m_data[m_pos];
            if (IsSpace(c)) {
                // Comments are recognised only between tokens: in a word such as Body#1 the #
                // stays part of the name.
                ++m_pos;
            } else if (c == '#' || (c == '/' && m_pos + 1 < m_size && m_data[m_pos + 1] == '/')) {
                while (m_pos < m_size && m_data[m_pos] != '\n') ++m_pos;
            } else {
                break;
            }
        }
    }

    const char* m_data;
    size_t m_size;
    size_t m_pos;
};

// One data object: type, optional name, and its items in order (nested
// objects, references by name, strings).
struct Object {
    std::string type, name;
    // One of the three is filled per item. isString is needed because a quoted string may be empty
    // and would otherwise look like no string.
    struct Item {
        std::unique_ptr<Object> object;
        std::string reference;
        std::string text;
        bool isString = false;
    };
    std::vector<Item> items;
};

class Parser {
public:
    // Reads the first token at once: the parsing methods expect m_token to hold the next unread
    // token and leave it so when they succeed.
    explicit Parser(Lexer& lexer) : m_lexer(lexer) { Advance(); }

    // The top level: a sequence of objects (templates included).
    bool ParseFile(std::vector<std::unique_ptr<Object>>& objects) {
        while (m_token.kind != Token::End) {
            if (m_token.kind != Token::Word) {
                // Stray separators between objects are passed over; any other token that is not a
                // word fails the file.
                if (m_token.kind == Token::Separator) {
                    Advance();
                    continue;
                }
                return false;
            }
            auto object = ParseObjectAfterType(0);
            if (!object) return false;
            objects.push_back(std::move(object));
        }
        return true;
    }

private:
    void Advance() { m_token = m_lexer.Next(); }

    // At a word: the type, an optional name, then the body.
    std::unique_ptr<Object> ParseObjectAfterType(int depth) {
        auto object = std::make_unique<Object>();
        object->type = m_token.text;
        Advance();
        if (m_token.kind == Token::Word) {
            object->name = m_token.text;
            Advance();
        }
        if (m_token.kind != Token::Open) return nullptr;
        Advance();
        if (!ParseBody(*object, depth + 1)) return nullptr;
        return object;
    }

    // After '{' up to and including the matching '}'.
    bool ParseBody(Object& object, int depth) {
        if (depth > kMaxDepth) return false;
        while (true) {
            switch (m_token.kind) {
            case Token::End: return false;
            case Token::Close: Advance(); return true;
            case Token::Separator:
            case Token::Guid: Advance(); break;
            case Token::String: {
                Object::Item item;
                item.text = m_token.text;
                item.isString = true;
                object.items.push_back(std::move(item));
                Advance();
                break;
            }
            case Token::Open: {
                // "{ Name }" refers to an object declared elsewhere.
                Advance();
                if (m_token.kind == Token::Word) {
                    std::string name = m_token.text;
                    Advance();
                    if (m_token.kind == Token::Close) {
                        Advance();
                        Object::Item item;
                        item.reference = std::move(name);
                        object.items.push_back(std::move(item));
                        break;
                    }
                }
                // Anything else inside bare braces is skipped.
                Object ignored;
                // The ignored object takes the contents while the braces are still matched, so
                // parsing resumes after the right closing one. Empty braces end here at once.
                if (!ParseBody(ignored, depth + 1)) return false;
                break;
            }
            case Token::Word: {
                // A word starts a nested object when a '{' follows it
                // (after an optional name); otherwise it is data.
                std::string first = m_token.text;
                Advance();
                if (m_token.kind == Token::Open || m_token.kind == Token::Word) {
                    std::string name;
                    if (m_token.kind == Token::Word) {
                        name = m_token.text;
                        Advance();
                        // Both words are dropped, and the token after them is looked at afresh in
                        // the next round. In "array Vector points;" the first two go here, then
                        // "points" is read alone and dropped at the separator.
                        if (m_token.kind != Token::Open) break;  // two data words
                    }
                    // Here the brace is the current token: "Material Red {" has given type
                    // Material and name Red, while "Material {" leaves the name empty.
                    Advance();
                    auto nested = std::make_unique<Object>();
                    nested->type = std::move(first);
                    nested->name = std::move(name);
                    if (!ParseBody(*nested, depth + 1)) return false;
                    Object::Item item;
                    item.object = std::move(nested);
                    object.items.push_back(std::move(item));
                }
                break;
            }
            }
        }
    }

    Lexer& m_lexer;
    Token m_token;
};

bool IsTextureFileObject(const std::string& type) { return type == "TextureFilename" || type == "TextureFileName"; }

// Takes the first string of each texture object, so a material with two such objects gives two
// textures in file order. Textures given by reference are not followed.
XMaterialEntry MaterialOf(const Object& material) {
    XMaterialEntry entry;
    if (!material.name.empty()) entry.name = material.name;
    for (const Object::Item& item : material.items) {
        if (!item.object || !IsTextureFileObject(item.object->type)) continue;
        for (const Object::Item& inner : item.object->items)
            if (inner.isString) {
                entry.textures.push_back(inner.text);
                break;
            }
    }
    return entry;
}

class Collector {
public:
    explicit Collector(std::vector<XMaterialEntry>& buffers) : m_buffers(buffers) {}

    void TopLevel(const Object& object) {
        // Kept for later references only: a top-level material adds no entry until a mesh names
        // it.
        if (object.type == "Material") {
            m_templates.push_back(MaterialOf(object));
            return;
        }
        Walk(object, 0);
    }

private:
    void Walk(const Object& object, int depth) {
        if (depth > kMaxDepth) return;
        if (object.type == "Mesh") {
            Mesh(object);
            return;
        }
        // Only frames are descended into, so templates, animations and other objects add nothing,
        // even if a mesh is nested in them.
        if (object.type != "Frame") return;
        for (const Object::Item& item : object.items)
            if (item.object) Walk(*item.object, depth + 1);
    }

    void Mesh(const Object& mesh) {
        size_t before = m_buffers.size();
        for (const Object::Item& item : mesh.items) {
            if (!item.object || item.object->type != "MeshMaterialList") continue;
            for (const Object::Item& entry : item.object->items) {
                if (entry.object && entry.object->type == "Material") {
                    // Entries follow the order of the list, whether a material is written inline
                    // or referred to. With two earlier materials named Red, one reference to Red
                    // adds two entries; an unknown name adds none.
                    m_buffers.push_back(MaterialOf(*entry.object));
                } else if (!entry.reference.empty()) {
                    // Every earlier top-level material of that name.
                    for (const XMaterialEntry& t : m_templates)
                        if (t.name == entry.reference) m_buffers.push_back(t);
                }
            }
            // Only the mesh's first material list counts.
            break;
        }
        // A mesh that added nothing, for want of a list or of a matching name, still gets one
        // default entry, so each mesh visited takes up at least one place in the result.
        if (m_buffers.size() == before) m_buffers.push_back(XMaterialEntry());
    }

    std::vector<XMaterialEntry>& m_buffers;
    std::vector<XMaterialEntry> m_templates;
};

}  // namespace

bool ParseXMaterialNames(const char* data, size_t size, std::vector<XMaterialEntry>& buffers) {
    // Cleared before any check, so a failure leaves the vector empty instead of holding earlier
    // results.
    buffers.clear();
    // "xof 0302txt 0032": magic, version, format, float size.
    if (!data || size < 16 || memcmp(data, "xof ", 4) != 0 || memcmp(data + 8, "txt ", 4) != 0) return false;
    // Reading starts just past the 16 header bytes. The version and float size in them are not
    // checked; binary and compressed files have already failed the format test.
    Lexer lexer(data, size, 16);
    Parser parser(lexer);
    std::vector<std::unique_ptr<Object>> objects;
    if (!parser.ParseFile(objects)) return false;
    Collector collector(buffers);
    for (const auto& object : objects) collector.TopLevel(*object);
    return true;
}

}  // namespace VokD3D
