// Random sequences of creation, references, activation, network-new marks
// and deferred deletion (fixed seeds), replayed on the runtime and on the
// independent model tools/instmodel.py: after every pass the class lists,
// the rule spaces' class lists, the variables, the states and every
// reference agree, and every instance deleted in the pass is invalid.
#include <fstream>
#include <map>
#include <sstream>

#include "game/data/Instance.h"
#include "tests/game/runtime/instances/InstanceFixture.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;
using voktest::InstanceTest;
using voktest::InstGame;
using voktest::SlotOf;

namespace {

// An empty list gives an empty string, so a class without instances still takes its place between
// the "|" separators in State.
std::string Join(const std::vector<int>& ids) {
    std::string out;
    for (size_t k = 0; k < ids.size(); ++k) out += (k ? "," : "") + std::to_string(ids[k]);
    return out;
}

// Pairs the runtime's records with the ids that the operation lines use. Ids count up from 1 in
// order of creation, and 0 stands for null.
class Replay {
public:
    explicit Replay(CVokEvent& rt) : m_rt(rt) {}

    // A non-null pointer missing from m_ids gives -1, so a reference left on a deleted record
    // shows up as a mismatch in State without being dereferenced.
    int Id(const SInstance* i) const {
        if (!i) return 0;
        auto at = m_ids.find(i);
        return at == m_ids.end() ? -1 : at->second;
    }

    // Runs one operation; false with `why` for a line it cannot read.
    bool Run(const std::string& line, std::string& why) {
        std::istringstream in(line);
        std::string op;
        in >> op;
        int a = 0, b = 0;
        if (op == "add") {
            in >> a >> b;
            SInstance* i = m_rt.CreateInstance(unsigned(a), 0, nullptr, nullptr, -1, 0);
            if (!i) return (why = "not created"), false;
            // Set before FiniAddInstance, so that a list filtered on hp sees b and not the class's
            // initial value.
            i->uData[SlotOf("hp")].nData = b;
            m_rt.FiniAddInstance(i);
            m_byId[++m_next] = i;
            m_ids[i] = m_next;
            return true;
        }
        if (op == "pass") {
            // Deletions finish first, so the two later steps find the dying instances gone.
            // FinishActInstances settles activation states (1 to 2, 3 to 0); FinishActInstance,
            // without the s, handles the network-new marks.
            m_rt.FinishDelInstances();
            m_rt.FinishActInstances();
            m_rt.FinishActInstance();
            // Checked before a later "add" can receive the same memory, which would make the old
            // address valid again.
            for (const SInstance* gone : m_dying) {
                if (m_rt.InstanceValid(const_cast<SInstance*>(gone))) why = "a deleted instance is still valid";
                m_ids.erase(gone);
            }
            m_dying.clear();
            return why.empty();
        }
        in >> a >> b;
        // For "act" a is an activation key and for "var" a variable's index, so both are handled
        // before a is looked up as an instance id.
        if (op == "act") {
            m_rt.ActiveInstance(uint16_t(a), b != 0);
            return true;
        }
        if (op == "var") {
            m_rt.RuleSpace(0).m_variableInstance->uData[a].psData = At(b);
            return true;
        }
        SInstance* i = At(a);
        if (!i) return (why = "no live instance " + std::to_string(a)), false;
        if (op == "ref") {
            // Written directly, leaving pcModify alone: a 1 in the last field of State comes from
            // the runtime, as when a deletion clears the reference.
            i->uData[SlotOf("ref")].psData = At(b);
        } else if (op == "hp") {
            // Changes the slot alone; the filtered lists are brought up to date by a separate
            // "adjust".
            i->uData[SlotOf("hp")].nData = b;
        } else if (op == "adjust") {
            m_rt.AdustClassInstance(i);
        } else if (op == "setkey") {
            // Slot 3 mirrors the activation state, so both go back to 0 along with the new key.
            i->nwActKey = int16_t(b);
            i->ucActState = 0;
            i->uData[3].raw = 0;
        } else if (op == "netnew") {
            m_rt.AddActInstance(i);
        } else if (op == "del") {
            m_rt.DelInstanceBuf(i, 0);
            // The id stays in m_ids until the pass ends, so later operations of the same pass can
            // still name this instance.
            m_dying.push_back(i);
        } else {
            return (why = "unknown operation"), false;
        }
        return true;
    }

    // The text must equal the model's line exactly, list order included. An instance reads
    // id:state:key:slot 3:slot 1:ref:ref modified, so "4:2:5:2:57:1:0" is instance 4, active under
    // key 5, marked network-new, with an unmodified reference to instance 1.
    std::string State() const {
        std::vector<std::string> parts;
        std::string classes = "classes ";
        for (size_t c = 0; c < m_rt.Substances().size(); ++c) {
            std::vector<int> ids;
            for (SInstance* i = m_rt.Substances()[c].psHead; i; i = i->psNext) ids.push_back(Id(i));
            classes += (c ? "|" : "") + Join(ids);
        }
        parts.push_back(classes);
        std::string lists = "lists ";
        const std::vector<SRuleClass>& rc = m_rt.RuleSpace(0).m_classes;
        for (size_t l = 0; l < rc.size(); ++l) {
            std::vector<int> ids;
            for (SInstance* i : rc[l].instances) ids.push_back(Id(i));
            lists += (l ? "|" : "") + Join(ids);
        }
        parts.push_back(lists);
        SInstance* vars = m_rt.RuleSpace(0).m_variableInstance;
        parts.push_back("vars " + Join({Id(vars->uData[0].psData), Id(vars->uData[1].psData)}));
        for (const auto& [n, i] : m_byId) {
            // A pool may reuse memory: if id 7 got the record of deleted id 3, both ids map to one
            // pointer, m_ids answers 7, and id 3 is skipped here.
            if (!m_ids.count(i) || m_ids.at(i) != n) continue;
            char line[160];
            std::snprintf(line, sizeof line, "%d:%d:%d:%d:%d:%d:%d", n, int(i->ucActState), int(i->nwActKey),
                          i->uData[3].nData, i->uData[1].nData, Id(i->uData[SlotOf("ref")].psData),
                          int(i->pcModify[SlotOf("ref")]));
            parts.push_back(line);
        }
        std::string out;
        for (size_t k = 0; k < parts.size(); ++k) out += (k ? " ; " : "") + parts[k];
        return out;
    }

private:
    SInstance* At(int n) const {
        if (n == 0) return nullptr;
        auto at = m_byId.find(n);
        return at == m_byId.end() || !m_ids.count(at->second) ? nullptr : at->second;
    }

    CVokEvent& m_rt;
    std::map<int, SInstance*> m_byId;  // every id ever made; live while in m_ids
    std::map<const SInstance*, int> m_ids;
    std::vector<const SInstance*> m_dying;
    // The last id given out.
    int m_next = 0;
};

}  // namespace

TEST_F(InstanceTest, RandomPassesAgreeWithTheModel) {
    ASSERT_TRUE(Write(InstGame()));
    for (int seed : {1, 2, 3}) {
        SCOPED_TRACE(seed);
        std::string cmd = "python3 '" + voktest::SourcePath("tools/instmodel.py") + "' '" + dir.path() + "' " +
                          std::to_string(seed) + " 150";
        // The model writes both the operations and the expected states for this seed, so it has to
        // succeed before either file is opened.
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::unique_ptr<CVokEvent> r = Start(NET_CLIENT);
        Replay replay(*r);
        std::ifstream ops(dir.file("ops.txt")), expected(dir.file("expected.txt"));
        std::string line, want;
        int pass = 0, lineNo = 0;
        while (std::getline(ops, line)) {
            ++lineNo;
            std::string why;
            ASSERT_TRUE(replay.Run(line, why)) << "line " << lineNo << ": " << line << ": " << why;
            // The model gives one expected line per pass, so states are compared at pass ends and
            // not after each operation.
            if (line != "pass") continue;
            ++pass;
            ASSERT_TRUE(std::getline(expected, want));
            ASSERT_EQ(replay.State(), want) << "after pass " << pass;
        }
        // Catches an operations file that ends early, which would otherwise just end the loop.
        EXPECT_EQ(pass, 150);
    }
}
