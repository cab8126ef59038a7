// The scene's sound objects on their own: sets of sound objects beside a
// bare scene that lends the resource manager, the driver and web mode.
#include <gtest/gtest.h>

#include "engine/foundation/assets/CoreSound.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneSounds.h"
#include "engine/scene/SoundObject.h"
#include "tests/engine/scene/SoundScene.h"
#include "tests/engine/scene/TextDriver.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;
using voktest::SoundScene;

TEST(SceneSoundsAlone, EachSetOwnsWhatItMadeAndLetsGoOfItLast) {
    SoundScene s;
    CoreSound* resource = nullptr;
    {
        SceneSounds first(s.scene), second(s.scene);
        SoundObject* a = first.CreateSoundObject("a", "sound\\hit.wav", false, 0);
        SoundObject* b = second.CreateSoundObject("b", "sound\\hit.wav", false, 0);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->GetSceneManager(), &s.scene) << "the objects belong to the lending scene";
        EXPECT_TRUE(s.scene.GetSoundObjects().empty()) << "the scene's own set is another one";
        resource = a->GetSound();
        ASSERT_EQ(resource, b->GetSound());

        // Another set's object is not removed (nor deleted: ASan watches).
        second.RemoveSoundObject(a);
        first.RemoveSoundObject(nullptr);
        EXPECT_EQ(first.GetSoundObjects().size(), 1u);
        EXPECT_EQ(second.GetSoundObjects().size(), 1u);

        // Removing everything stops all sounds on the driver once.
        s.driver.ClearLog();
        second.RemoveAllSoundObjects();
        EXPECT_TRUE(second.GetSoundObjects().empty());
        EXPECT_EQ(s.driver.CountOf("StopAll"), 1);
        EXPECT_EQ(resource->GetRefCount(), 0) << "a still holds the sound";
        s.driver.ClearLog();
    }
    // The set that still held a goes without stopping everything: a stops
    // its own sound and gives the resource back.
    EXPECT_EQ(s.driver.CountOf("StopAll"), 0);
    EXPECT_EQ(s.driver.CountOf("Stop"), 1);
    EXPECT_EQ(s.driver.CountOf("DeleteSound"), 1);
}

TEST(SceneSoundsAlone, AMissingSoundFollowsTheScenesWebMode) {
    SoundScene s;
    SceneSounds sounds(s.scene);
    EXPECT_EQ(sounds.CreateSoundObject("x", "sound\\Missing.wav", false, 0), nullptr);
    s.scene.SetWebMode(true);
    SoundObject* waiting = sounds.CreateSoundObject("x", "sound\\Missing.wav", false, 0);
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(waiting->IsWaiting());
    EXPECT_EQ(sounds.GetSoundObjects().size(), 1u);

    // Without a resource manager nothing loads: missing, so waiting again.
    s.scene.SetResourceManager(nullptr);
    SoundObject* alsoWaiting = sounds.CreateSoundObject("y", "sound\\hit.wav", false, 0);
    ASSERT_NE(alsoWaiting, nullptr);
    EXPECT_EQ(alsoWaiting->GetSound(), nullptr);
    s.scene.SetWebMode(false);
    EXPECT_EQ(sounds.CreateSoundObject("z", "sound\\hit.wav", false, 0), nullptr);
}
