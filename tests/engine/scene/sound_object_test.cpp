// Sound objects in the scene: created from sound resources (or waiting in
// web mode), moved, played and stopped through the driver, and removed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/assets/CoreSound.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SoundObject.h"
#include "tests/engine/scene/SoundScene.h"
#include "tests/engine/scene/TextDriver.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;
using voktest::SoundScene;

TEST(SoundObjects, PlayStopAndMoveThroughTheDriver) {
    SoundScene s;
    SoundObject* sound = s.scene.CreateSoundObject("hit", "sound\\hit.wav", true, 0);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->GetName(), "hit");
    EXPECT_FALSE(sound->IsWaiting());
    ASSERT_NE(sound->GetSound(), nullptr);
    // Taken from the resource up front, so that Stop can be shown below to act on this very
    // handle.
    void* handle = sound->GetSound()->GetHandle();
    EXPECT_EQ(handle, &s.driver.soundHandle);

    // The two flags differ on purpose: true then false arrives as 0 then 1 after the loop count,
    // so a swap of the pair would show.
    sound->Play(3, true, false);
    const auto* play = s.driver.Last("Play");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->texts[0], s.dir.path() + "/sound/Hit.wav") << "the file under the root, as it lies on disk";
    EXPECT_EQ(play->args, (std::vector<double>{3, 0, 1})) << "loops, then b, then a";
    EXPECT_EQ(sound->GetLoopCount(), 3);
    sound->Stop();
    EXPECT_EQ(sound->GetLoopCount(), 0);
    ASSERT_NE(s.driver.Last("Stop"), nullptr);
    EXPECT_EQ(s.driver.Last("Stop")->handles[0], handle);

    // The node itself never moves; the sound does.
    s.driver.ClearLog();
    EXPECT_TRUE(sound->Translate(Vector3(1, 2, 3)));
    EXPECT_TRUE(sound->Translate(4, 5, 6));
    // Each move sends the position first and then applies it, so two moves give four calls. The
    // log has to be cleared beforehand, or the calls from creating and playing would be in the
    // list too.
    EXPECT_EQ(s.driver.OpNames(), (std::vector<std::string>{"SetSoundPosition", "ApplySoundChange", "SetSoundPosition",
                                                            "ApplySoundChange"}));
    EXPECT_EQ(s.driver.Last("SetSoundPosition")->args, (std::vector<double>{4, 5, 6}));
    // The position is stored in the sound resource, while the node's own translation keeps its
    // zero.
    EXPECT_FLOAT_EQ(sound->GetSound()->m_position[1], 5);
    EXPECT_FLOAT_EQ(sound->GetTranslate().x, 0);

    s.scene.SetListenerPosition(7, 8, 9);
    EXPECT_EQ(s.driver.Last("SetListenerPos")->args, (std::vector<double>{7, 8, 9}));
}

TEST(SoundObjects, AFlatSoundIsNotPlacedByTheVectorForm) {
    SoundScene s;
    SoundObject* sound = s.scene.CreateSoundObject("hit", "sound\\hit.wav", false, 0);
    ASSERT_NE(sound, nullptr);
    s.driver.ClearLog();
    // With the third creation argument false, the vector form still returns true and applies a
    // change, but sends no position.
    EXPECT_TRUE(sound->Translate(Vector3(1, 2, 3)));
    EXPECT_EQ(s.driver.OpNames(), (std::vector<std::string>{"ApplySoundChange"}));
    // The three-float form stores and sends the position for any sound.
    EXPECT_TRUE(sound->Translate(4, 5, 6));
    // The count starts at the clear above, so the single call comes from the three-float form
    // alone.
    EXPECT_EQ(s.driver.CountOf("SetSoundPosition"), 1);
    EXPECT_FLOAT_EQ(sound->GetSound()->m_position[2], 6);
}

TEST(SoundObjects, AMissingSoundIsLoggedOrWaitsInWebMode) {
    // A sound resource loads whenever the resource manager has a driver and
    // the name stays under the root; without those the sound is missing.
    SoundScene s;
    voktest::LogCapture log(s.dir);
    // The name climbs out of the root and is refused before the driver is asked to create
    // anything.
    EXPECT_EQ(s.scene.CreateSoundObject("x", "..\\..\\etc\\passwd", false, 0), nullptr);
    EXPECT_EQ(s.driver.CountOf("CreateSound"), 0);
    s.resources.SetMultiMediaDriver(nullptr);
    EXPECT_EQ(s.scene.CreateSoundObject("x", "sound\\Missing.wav", false, 0), nullptr);
    EXPECT_TRUE(log.contains("Sound"));
    // The log keeps the name as the caller spelled it, whereas the resource entry checked further
    // down is in lower case.
    EXPECT_TRUE(log.contains("sound\\Missing.wav"));
    EXPECT_TRUE(s.scene.GetSoundObjects().empty());

    s.scene.SetWebMode(true);
    // The same request that just returned null now yields an object without a sound, which lists
    // the file it lacks.
    SoundObject* waiting = s.scene.CreateSoundObject("x", "sound\\Missing.wav", false, 0);
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(waiting->IsWaiting());
    EXPECT_EQ(waiting->GetResFiles(), (std::vector<String>{"[list1]sound\\missing.wav"}));
    s.driver.ClearLog();
    waiting->Play(2, false, false);
    waiting->Stop();
    EXPECT_FALSE(waiting->Translate(1, 2, 3));
    EXPECT_FALSE(waiting->Translate(Vector3(1, 2, 3)));
    EXPECT_TRUE(s.driver.calls.empty()) << "without a sound only the loop count changes";
    // Played a second time because Stop sets the loop count back to 0; without this the 2 could
    // not be seen.
    waiting->Play(2, false, false);
    EXPECT_EQ(waiting->GetLoopCount(), 2);
}

// Unlike the test before, the resource manager keeps its driver here, so only the absent file can
// make the creation fail.
TEST(SoundObjects, AFileNotOnDiskIsMissingThoughTheDriverMakesASound) {
    SoundScene s;
    voktest::LogCapture log(s.dir);
    EXPECT_EQ(s.scene.CreateSoundObject("x", "sound\\Gone.wav", true, 0), nullptr);
    EXPECT_TRUE(log.contains("sound\\Gone.wav"));
    EXPECT_TRUE(s.scene.GetSoundObjects().empty());
    EXPECT_EQ(s.resources.GetSoundHandle("sound\\gone.wav"), nullptr) << "the resource is given back";
    s.scene.SetWebMode(true);
    SoundObject* waiting = s.scene.CreateSoundObject("x", "sound\\Gone.wav", true, 0);
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(waiting->IsWaiting());
    EXPECT_EQ(waiting->GetSound(), nullptr);
}

TEST(SoundObjects, ResourceListEntries) {
    SoundObject sound(nullptr, "s", nullptr);
    struct Step {
        const char* name;
        const char* tag;
        bool added;
    };
    // The rows run in order on one object and build on each other: the fourth is refused because
    // the third was stored under [list1]. Five attempts therefore leave two entries.
    const std::vector<Step> steps = {
        {"Sound\\A.wav", "[list1]", true},
        {"sound\\a.WAV", "[list1]", false},        // same file in another letter case
        {"[list2]sound\\b.wav", "[list1]", true},  // a tag it carries gives way to the one given
        {"[list1]sound\\b.wav", "[list1]", false},
        {"", "[list1]", false},
    };
    for (const Step& s : steps) EXPECT_EQ(sound.AddResFile(s.name, s.tag), s.added) << s.name;
    EXPECT_EQ(sound.GetResFiles(), (std::vector<String>{"[list1]sound\\a.wav", "[list1]sound\\b.wav"}));
    // The lookup ignores letter case and the leading [null] tag, so this finds the stored
    // [list1]sound\a.wav.
    EXPECT_TRUE(sound.HasResFile("[null][LIST1]sound\\A.wav"));
    EXPECT_FALSE(sound.HasResFile(""));
    EXPECT_FALSE(sound.HasResFile("sound\\a.wav")) << "the tag is part of the entry";
}

TEST(SoundObjects, RemovalStopsAndGivesTheSoundBack) {
    SoundScene s;
    SoundObject* a = s.scene.CreateSoundObject("a", "sound\\hit.wav", false, 0);
    SoundObject* b = s.scene.CreateSoundObject("b", "sound\\hit.wav", false, 0);
    ASSERT_TRUE(a && b);
    CoreSound* resource = a->GetSound();
    EXPECT_EQ(resource, b->GetSound()) << "one resource, two users";
    // The count holds the users beyond the first: two sound objects read 1, and one reads 0 while
    // the resource is still loaded.
    EXPECT_EQ(resource->GetRefCount(), 1);

    SceneManager other(nullptr);
    other.RemoveSoundObject(a);  // not the other scene's
    s.scene.RemoveSoundObject(nullptr);
    EXPECT_EQ(s.scene.GetSoundObjects().size(), 2u);

    s.driver.ClearLog();
    s.scene.RemoveSoundObject(a);
    EXPECT_EQ(s.scene.GetSoundObjects().size(), 1u);
    EXPECT_EQ(s.driver.CountOf("Stop"), 1);
    // Reading the resource is valid here only because b still uses it.
    EXPECT_EQ(resource->GetRefCount(), 0);
    s.scene.RemoveSoundObject(a);  // already gone: nothing
    EXPECT_EQ(s.scene.GetSoundObjects().size(), 1u);

    s.driver.ClearLog();
    s.scene.RemoveAllSoundObjects();
    EXPECT_TRUE(s.scene.GetSoundObjects().empty());
    // Everything is stopped before the sounds are given back, so StopAll has to come first in the
    // log.
    EXPECT_EQ(s.driver.OpNames().front(), "StopAll");
    EXPECT_EQ(s.driver.CountOf("DeleteSound"), 1) << "the last user unloads the sound";

    // Reset removes whatever is left (the leak checker watches).
    ASSERT_NE(s.scene.CreateSoundObject("c", "sound\\hit.wav", false, 0), nullptr);
    s.scene.Reset();
    EXPECT_TRUE(s.scene.GetSoundObjects().empty());
}
