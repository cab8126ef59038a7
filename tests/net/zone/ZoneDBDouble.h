// The database as a zone server's entry sees it, for tests: a JSON table of
// accounts and their actors, e.g.
//   {"acc": {"name": "ann", "password": "pw", "slots": {"hp": 31, "tag": "t"}}}
// It records every request, answers an entry check (35) with the actor
// (38) when the account, name and password match, and an actor-list
// request (42) with the account's actor (44). Its answers are laid out from
// the class's stored slots, independently of the server's readers.
#pragma once
#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/runtime/events/VokEvent.h"
#include "net/data/VokNetData.h"

namespace voktest {

// A JSON value of the few kinds the table uses: objects, texts, integers.
struct ZoneJson {
    enum class Kind { Null, Object, Text, Int } kind = Kind::Null;
    std::map<std::string, ZoneJson> members;
    std::string text;
    long long number = 0;

    static ZoneJson Parse(const std::string& s) {
        size_t at = 0;
        return Value(s, at);
    }

private:
    static void Space(const std::string& s, size_t& at) {
        while (at < s.size() && std::isspace(uint8_t(s[at]))) ++at;
    }
    static std::string Text(const std::string& s, size_t& at) {
        std::string out;
        ++at;  // the opening quote
        while (at < s.size() && s[at] != '"') {
            if (s[at] == '\\' && at + 1 < s.size()) ++at;
            out += s[at++];
        }
        ++at;
        return out;
    }
    static ZoneJson Value(const std::string& s, size_t& at) {
        ZoneJson v;
        Space(s, at);
        if (at >= s.size()) return v;
        if (s[at] == '{') {
            v.kind = Kind::Object;
            ++at;
            for (;;) {
                Space(s, at);
                if (at >= s.size() || s[at] == '}') break;
                if (s[at] == ',') {
                    ++at;
                    continue;
                }
                const std::string key = Text(s, at);
                Space(s, at);
                ++at;  // ':'
                v.members[key] = Value(s, at);
            }
            ++at;
        } else if (s[at] == '"') {
            v.kind = Kind::Text;
            v.text = Text(s, at);
        } else {
            v.kind = Kind::Int;
            size_t used = 0;
            v.number = std::stoll(s.substr(at), &used);
            at += used;
        }
        return v;
    }
};

class ZoneDBDouble : public VokNet::IDBStep, public VokNet::IDBLink {
public:
    // `slotOf` names the attributes of the table's "slots".
    ZoneDBDouble(VokD3D::CVokEvent& rt, VokNet::CVokNetData& net, const std::string& table,
                 std::function<uint32_t(const std::string&)> slotOf)
        : m_rt(rt), m_net(net), m_table(ZoneJson::Parse(table)), m_slotOf(std::move(slotOf)) {
        net.SetDBStep(this);
        net.SetDBLink(this);
    }
    ~ZoneDBDouble() override {
        m_net.SetDBStep(nullptr);
        m_net.SetDBLink(nullptr);
    }

    bool working = true;
    // An unknown account's list is refused like a wrong password.
    bool checksPasswords = false;
    // Answers wait while set, as a busy database's do.
    bool hold = false;
    int flushes = 0;
    std::vector<VokD3D::CDBItemList> sent;

    bool Working() override { return working; }
    bool Send(VokD3D::EDBPeer, const VokD3D::CDBItemList& msg) override {
        if (!working) return false;
        sent.push_back(msg);
        if (msg.id == 35) AnswerEntry(msg);
        if (msg.id == 42) AnswerList(msg);
        return true;
    }
    void Flush() override { ++flushes; }
    int ProcessDBMsg() override {
        if (!working) return 2;
        if (m_answers.empty() || hold) return 1;
        VokD3D::CDBItemList a = std::move(m_answers.front());
        m_answers.pop_front();
        VokNet::CVokNetMsg& m = m_net.Msg();
        m.BNetAddMsgBegin(a.id);
        m.m_head.srcIp = a.srcIp;
        m.m_head.srcPort = a.srcPort;
        for (const VokD3D::SDBItem& i : a.items) m.BNetAddMsgData(i.key, int(i.bytes.size()), i.bytes.data(), 0);
        m_net.DBAnswer();
        return 0;
    }
    // Requests of one id sent so far.
    std::vector<const VokD3D::CDBItemList*> Sent(uint32_t id) const {
        std::vector<const VokD3D::CDBItemList*> out;
        for (const auto& m : sent)
            if (m.id == id) out.push_back(&m);
        return out;
    }
    // An answer of the test's own making, addressed to a client.
    void Answer(VokD3D::CDBItemList a) { m_answers.push_back(std::move(a)); }

    // The stored slots of the actor class as the table gives them: bools
    // one byte, texts with their NUL, the rest four bytes.
    std::string ActorRow(const ZoneJson& actor) const {
        const VokD3D::SSubstance& cls = m_rt.Substances()[m_rt.ActorClass()];
        std::map<uint32_t, const ZoneJson*> values;
        if (auto s = actor.members.find("slots"); s != actor.members.end())
            for (const auto& [name, v] : s->second.members) values[m_slotOf(name)] = &v;
        const ZoneJson* name = Member(actor, "name");
        if (name) values[m_rt.NameAttrib()] = name;
        std::string row;
        for (uint32_t j = 0; j < cls.nwAttribNum; ++j) {
            const uint32_t type = cls.TypeOf(j);
            if (type == VokD3D::EDT_ABSENT || cls.storeKind[j] <= 169) continue;
            const ZoneJson* v = values.count(j) ? values[j] : nullptr;
            if (type == VokD3D::EDT_STRING) {
                row += v ? v->text : std::string();
                row += '\0';
            } else if (type == VokD3D::EDT_BOOL) {
                row += char(v ? v->number : 0);
            } else {
                const int32_t n = v ? int32_t(v->number) : 0;
                row.append(reinterpret_cast<const char*>(&n), 4);
            }
        }
        return row;
    }

private:
    static const ZoneJson* Member(const ZoneJson& o, const char* key) {
        auto at = o.members.find(key);
        return at == o.members.end() ? nullptr : &at->second;
    }
    static std::vector<std::string> UserInfo(const VokD3D::CDBItemList& m) {
        std::vector<std::string> out;
        if (m.items.empty()) return out;
        const std::string& b = m.items[0].bytes;
        size_t at = 0;
        while (at < b.size() && out.size() < 3) {
            const size_t nul = b.find('\0', at);
            if (nul == std::string::npos) break;
            out.push_back(b.substr(at, nul - at));
            at = nul + 1;
        }
        return out;
    }
    void AnswerEntry(const VokD3D::CDBItemList& m) {
        const std::vector<std::string> info = UserInfo(m);
        if (info.size() != 3) return;
        const ZoneJson* actor = Member(m_table, info[0].c_str());
        if (!actor) return;
        const ZoneJson* name = Member(*actor, "name");
        const ZoneJson* password = Member(*actor, "password");
        if (!name || name->text != info[1] || (password && password->text != info[2])) return;
        VokD3D::CDBItemList a(38);
        a.srcIp = m.srcIp;
        a.srcPort = m.srcPort;
        a.items.push_back(m.items[0]);
        std::string data = ActorRow(*actor);
        data += std::string("x\0y\0z\0", 6) + std::string(17, '\0');
        const ZoneJson* login = Member(*actor, "login");
        const int32_t value = login ? int32_t(login->number) : 0;
        data.append(reinterpret_cast<const char*>(&value), 4);
        a.AddBytes(1, data.data(), data.size());
        m_answers.push_back(std::move(a));
    }
    void AnswerList(const VokD3D::CDBItemList& m) {
        const std::vector<std::string> info = UserInfo(m);
        const ZoneJson* actor = info.empty() ? nullptr : Member(m_table, info[0].c_str());
        // As the database server does: the password is checked first, and a
        // wrong one (or an unknown account) is answered with 39.
        const ZoneJson* password = actor ? Member(*actor, "password") : nullptr;
        if (info.size() != 3 || (password && password->text != info[2]) || (!actor && checksPasswords)) {
            VokD3D::CDBItemList refused(39);
            refused.srcIp = m.srcIp;
            refused.srcPort = m.srcPort;
            refused.AddInt(0, -1);
            m_answers.push_back(std::move(refused));
            return;
        }
        VokD3D::CDBItemList a(actor ? 44 : 45);
        a.srcIp = m.srcIp;
        a.srcPort = m.srcPort;
        if (actor) {
            std::string row = ActorRow(*actor);
            const int32_t state = 0;
            const uint16_t unit = 1, map = 1;
            row.append(reinterpret_cast<const char*>(&state), 4);
            row.append(reinterpret_cast<const char*>(&unit), 2);
            row.append(reinterpret_cast<const char*>(&map), 2);
            a.AddInt(0, 1);
            const uint32_t offset = 0;
            a.AddBytes(1, &offset, 4);
            a.AddBytes(2, row.data(), row.size());
        }
        m_answers.push_back(std::move(a));
    }

    VokD3D::CVokEvent& m_rt;
    VokNet::CVokNetData& m_net;
    ZoneJson m_table;
    std::function<uint32_t(const std::string&)> m_slotOf;
    std::deque<VokD3D::CDBItemList> m_answers;
};

}  // namespace voktest
