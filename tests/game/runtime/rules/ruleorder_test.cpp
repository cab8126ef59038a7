// Ordering a loaded rule space for the rule pass: which conditions and
// stories take part in each run mode, the level list, the story slots and the
// binding of condition stories, here or through the global rule space.
#include <gtest/gtest.h>

#include <vector>

#include "game/runtime/data/VokData.h"
#include "game/runtime/rules/VokRuleSpace.h"

namespace {

using namespace VokD3D;

// Only place and level are set; the rest of the condition keeps SPick's defaults, since the
// ordering tests below vary nothing else.
SPick Condition(int32_t place, uint8_t level) {
    SPick p;
    p.place = place;
    p.level = level;
    return p;
}

// Leaving out the condition gives kNoIndex, which suits the init, reload and draw stories; only
// TRIGGER_CONDITION stories in these tests name one.
SDeal Story(int32_t trigger, int32_t place, int32_t condition = kNoIndex) {
    SDeal d;
    d.trigger = trigger;
    d.place = place;
    d.condition = condition;
    return d;
}

TEST(RuleOrder, PlacesTakePartByRunMode) {
    struct Case {
        int32_t mode;
        int32_t place;
        bool passes;
    } cases[] = {
        {0, PLACE_SVRCLI, true},        {2, PLACE_SVRCLI, true},        {3, PLACE_SVRCLI, false},
        {0, PLACE_CLIENT, true},        {2, PLACE_CLIENT, false},       {3, PLACE_CLIENT, false},
        {0, PLACE_SERVER, false},       {2, PLACE_SERVER, true},        {3, PLACE_SERVER, false},
        {0, PLACE_ENTER_SERVER, false}, {2, PLACE_ENTER_SERVER, false}, {3, PLACE_ENTER_SERVER, true},
        // A client with a stored data path is a client.
        {4, PLACE_CLIENT, true},        {4, PLACE_SVRCLI, true},        {4, PLACE_SERVER, false},
        {6, PLACE_SVRCLI, false},       {1, PLACE_CLIENT, false},       {0, 146, false},
    };
    for (const Case& c : cases) {
        CVokRuleSpace space;
        // The mode has to be set before ordering, because AdjustCondtionOrder applies the same
        // place filter that IsStoryPlaceEffect answers for.
        space.m_eNetType = c.mode;
        EXPECT_EQ(space.IsStoryPlaceEffect(c.place), c.passes) << "mode " << c.mode << " place " << c.place;
        // The level list follows the filter.
        space.m_conditions = {Condition(c.place, 1)};
        // A condition that the filter leaves out is no failure: the call still returns true and
        // the level list is simply empty.
        EXPECT_TRUE(space.AdjustCondtionOrder(nullptr, 0));
        EXPECT_EQ(space.Levels().size(), c.passes ? 1u : 0u) << "mode " << c.mode << " place " << c.place;
    }
}

TEST(RuleOrder, LevelsAscendWithTheLaterConditionFirst) {
    CVokRuleSpace space;
    // Conditions 0 and 2 share level 5 and so share one entry, condition 1 has level 1 to itself,
    // and condition 3 is dropped by its place. That makes two levels out of four conditions.
    space.m_conditions = {Condition(PLACE_CLIENT, 5), Condition(PLACE_CLIENT, 1), Condition(PLACE_CLIENT, 5),
                          Condition(PLACE_SERVER, 3)};
    ASSERT_TRUE(space.AdjustCondtionOrder(nullptr, 0));
    ASSERT_EQ(space.Levels().size(), 2u);
    const SConditionIndex& low = space.Levels().front();
    const SConditionIndex& high = space.Levels().back();
    EXPECT_EQ(low.level, 1);
    // The picks are pointers into m_conditions, not copies, so growing or reassigning that vector
    // after ordering would leave them dangling until the space is ordered again.
    EXPECT_EQ(std::vector<SPick*>(low.picks.begin(), low.picks.end()), std::vector<SPick*>{&space.m_conditions[1]});
    EXPECT_EQ(high.level, 5);
    EXPECT_EQ(std::vector<SPick*>(high.picks.begin(), high.picks.end()),
              (std::vector<SPick*>{&space.m_conditions[2], &space.m_conditions[0]}));
    // Ordering again starts afresh.
    ASSERT_TRUE(space.AdjustCondtionOrder(nullptr, 0));
    EXPECT_EQ(space.Levels().size(), 2u);
    space.DelCondtionOrder();
    EXPECT_TRUE(space.Levels().empty());
}

TEST(RuleOrder, SevenSlotStoriesFitAndTheEighthIsRefused) {
    struct Case {
        int32_t trigger;
        int stories;
        bool fits;
        int stored;
    } cases[] = {
        {TRIGGER_INIT, 7, true, 7},      {TRIGGER_INIT, 8, false, 7},      {TRIGGER_INIT, 20, false, 7},
        {TRIGGER_RELOADED, 7, true, 7},  {TRIGGER_RELOADED, 8, false, 7},  {TRIGGER_DRAW, 20, true, 0},
    };
    for (const Case& c : cases) {
        CVokRuleSpace space;
        // The stories that count come first in the table, so slot i can be checked against table
        // index i further down.
        space.m_stories.assign(c.stories, Story(c.trigger, PLACE_CLIENT));
        // Stories of another place never take a slot.
        space.m_stories.push_back(Story(c.trigger, PLACE_SERVER));
        // False reports that at least one story found no slot, but the slots already filled stay:
        // with 20 init stories the call fails and the first 7 are still stored.
        EXPECT_EQ(space.AdjustCondtionOrder(nullptr, 0), c.fits) << c.trigger << " x" << c.stories;
        // Draw stories are checked against the init count, which has to stay 0. Twenty of them are
        // accepted because they need no init slot.
        int stored = c.trigger == TRIGGER_RELOADED ? space.ReloadStoryCount() : space.InitStoryCount();
        EXPECT_EQ(stored, c.stored) << c.trigger << " x" << c.stories;
        for (int i = 0; i < stored; ++i) {
            SDeal* s = c.trigger == TRIGGER_RELOADED ? space.ReloadStory(i) : space.InitStory(i);
            EXPECT_EQ(s, &space.m_stories[i]);
        }
        // An index equal to the count gives null. In the reload cases this also shows that the
        // init slots stayed empty, as InitStory(7) is asked of a space without init stories.
        EXPECT_EQ(space.InitStory(stored), nullptr);
    }
}

TEST(RuleOrder, ConditionStoriesBindHereOrThroughTheGlobalSpace) {
    CVokRuleSpace global;
    global.m_conditions = {Condition(PLACE_CLIENT, 2)};
    // The global space is ordered first, because a story naming one of its conditions is hung on
    // the level entry that this call creates.
    ASSERT_TRUE(global.AdjustCondtionOrder(nullptr, 0));

    // An OBJ rule space whose condition 0 mirrors the global one: its own
    // condition 1 is ordered here, condition 0 is the global space's.
    CVokRuleSpace obj;
    obj.m_conditions = {Condition(PLACE_CLIENT, 2), Condition(PLACE_CLIENT, 4)};
    // The four stories name condition 0, which is the global one, condition 1, which is the
    // space's own, and 9 and -1, which do not exist. The last two are left unbound without making
    // the ordering fail.
    obj.m_stories = {Story(TRIGGER_CONDITION, PLACE_CLIENT, 0), Story(TRIGGER_CONDITION, PLACE_CLIENT, 1),
                     Story(TRIGGER_CONDITION, PLACE_CLIENT, 9), Story(TRIGGER_CONDITION, PLACE_CLIENT, -1)};
    // The 3 is stored with each bound story as its space, so that a story reached through the
    // global levels can still be traced to the rule space it came from.
    ASSERT_TRUE(obj.AdjustCondtionOrder(&global, 3));

    // Condition 0 makes no level here although its place passes: the global space has one
    // condition, so index 0 belongs there and only level 4 remains.
    ASSERT_EQ(obj.Levels().size(), 1u);
    EXPECT_EQ(obj.Levels().front().level, 4);
    ASSERT_EQ(obj.Levels().front().stories.size(), 1u);
    EXPECT_EQ(obj.Levels().front().stories.front().story, &obj.m_stories[1]);
    EXPECT_EQ(obj.Levels().front().stories.front().space, 3);

    const SConditionIndex& shared = global.Levels().front();
    ASSERT_EQ(shared.stories.size(), 1u);
    EXPECT_EQ(shared.stories.front().story, &obj.m_stories[0]);
    EXPECT_EQ(shared.stories.front().space, 3);
}

TEST(RuleOrder, TheCurrentRuleSpaceStaysWithinTheTable) {
    CVokData data;
    struct Case {
        int index;
        int previous;
        int current;
    } cases[] = {{5, 0, 5}, {99, 5, 99}, {100, 99, 99}, {-1, 99, 99}, {0, 99, 0}};
    // All cases run on one object in turn, so each expected previous value is the current value
    // the case before left. An index outside 0 to 99 changes nothing and returns the value still
    // in force: 100 after 99 gives 99 and leaves 99.
    for (const Case& c : cases) {
        EXPECT_EQ(data.SetCurRuleSpace(c.index), c.previous) << c.index;
        EXPECT_EQ(data.CurRuleSpace(), c.current) << c.index;
    }
}

}  // namespace

namespace {

using namespace VokD3D;

TEST(RuleOrder, ClassesStandForTheActiveInstancesOfTheirSlots) {
    CVokRuleSpace space;
    // These are made-up addresses, fit only for comparing, so nothing called in this test may read
    // through them.
    SInstance* a = reinterpret_cast<SInstance*>(0x10);
    SInstance* b = reinterpret_cast<SInstance*>(0x20);
    SInstance* c = reinterpret_cast<SInstance*>(0x30);
    EXPECT_EQ(space.ClassActInstance(4), nullptr);
    space.SetActInstance(0, a);
    space.SetActInstance(1, b);
    space.SetActInstance(2, c);
    // Without a pick every class falls back to slot 0, hence to instance a.
    space.ClassInstance(nullptr);
    for (int cls : {0, 4, 99}) EXPECT_EQ(space.ClassActInstance(cls), a) << cls;

    SPick pick;
    pick.slotCount = 2;
    pick.slotClass[0] = 7;
    pick.slotClass[1] = 4;
    pick.slotClass[2] = 9;  // past the used slots
    // Class 7 sits in slot 0 and class 4 in slot 1, giving a and b. Class 9 is written in slot 2,
    // but slotCount is 2, so it is not read and class 9 falls back to slot 0: a, not c. Classes -1
    // and 100 lie outside the table and give null.
    space.ClassInstance(&pick);
    struct Case {
        int32_t cls;
        SInstance* want;
    } cases[] = {{7, a}, {4, b}, {9, a}, {0, a}, {-1, nullptr}, {100, nullptr}};
    for (const Case& k : cases) EXPECT_EQ(space.ClassActInstance(k.cls), k.want) << k.cls;
    // The table follows the slot, not the instance it held.
    space.SetActInstance(1, c);
    EXPECT_EQ(space.ClassActInstance(4), c);
}

TEST(RuleOrder, VariablesBelowTheGlobalCountAreRuleSpaceZeros) {
    CVokData data;
    SInstance* globalVars = reinterpret_cast<SInstance*>(0x100);
    SInstance* localVars = reinterpret_cast<SInstance*>(0x200);
    // Only the number of variables in space 0 matters here: 3 makes ids 0 to 2 global and starts
    // the current space's own variables at id 3.
    data.RuleSpace(0).m_variables.resize(3);
    data.RuleSpace(0).m_variableInstance = globalVars;
    // With space 2 current, id 10 resolves to local variable 10 - 3 = 7. Space 1 is given no
    // instance, so id 4 is not found there, though it is still reduced to 1.
    data.RuleSpace(2).m_variableInstance = localVars;
    struct Case {
        int space;
        unsigned id;
        bool found;
        SInstance* instance;
        unsigned resolved;
    } cases[] = {
        {2, 0, true, globalVars, 0}, {2, 2, true, globalVars, 2}, {2, 3, true, localVars, 0},
        {2, 10, true, localVars, 7}, {1, 4, false, nullptr, 1},   {0, 1, true, globalVars, 1},
    };
    for (const Case& c : cases) {
        data.SetCurRuleSpace(c.space);
        // A non-null start value shows that a failed lookup writes null to the instance instead of
        // leaving the caller's pointer alone.
        SInstance* instance = reinterpret_cast<SInstance*>(0x1);
        unsigned id = c.id;
        EXPECT_EQ(data.GetVariableAttr(instance, id), c.found) << c.space << "/" << c.id;
        EXPECT_EQ(instance, c.instance) << c.space << "/" << c.id;
        EXPECT_EQ(id, c.resolved) << c.space << "/" << c.id;
    }
}

}  // namespace
