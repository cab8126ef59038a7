// Instance records, instance pools and save files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "game/data/Instance.h"
#include "game/data/SaveFile.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif
#include "tests/support/ResourceFixtures.h"
#include "tests/game/data/GameDataFixtures.h"

using namespace VokD3D;

namespace {

TEST(InstanceRecord, ConstructorDefaults) {
    SInstance i;
    EXPECT_EQ(i.uData, nullptr);
    EXPECT_FLOAT_EQ(i.motion.fSpeedScale, 1.0f);
    EXPECT_FLOAT_EQ(i.motion.fTurnRate, 25.0f);
    EXPECT_FLOAT_EQ(i.motion.fLastMoveDir, -1.0f);
    EXPECT_FLOAT_EQ(i.motion.fTurnStart, 361.0f);
    EXPECT_EQ(i.motion.bRelativeDir, 1);
    EXPECT_FLOAT_EQ(i.motion.fFlySpeedScale, 0.5f);
    EXPECT_FLOAT_EQ(i.motion.fJumpLength, 4.0f);
    EXPECT_FLOAT_EQ(i.motion.fJumpHeight, 2.0f);
    EXPECT_FLOAT_EQ(i.motion.fJumpMode, 11.0f);
    EXPECT_EQ(i.motion.fPendingX, 4294967296.0f);
    EXPECT_EQ(i.motion.nStopElapsed, -1);
    EXPECT_EQ(i.motion.nAutoLimitType, -1);
    EXPECT_FLOAT_EQ(i.motion.fFlyOffset, -1.0f);
    EXPECT_EQ(i.displayObjects.count, 0u);
    // Pointers fit the value slots.
    UVokData v{};
    v.psData = &i;
    EXPECT_EQ(v.psData, &i);
    v.raw = 0;
    v.nData = -5;
    EXPECT_EQ(SlotBits(v, EDT_INT), 0xFFFFFFFBu);
    v.pcData = reinterpret_cast<char*>(uintptr_t(0x123456789AULL));
    EXPECT_EQ(SlotBits(v, EDT_STRING), 0u);
    EXPECT_EQ(SlotBits(v, EDT_INSTANCE), 0u);
}

TEST(InstancePool, CreateAndRelease) {
    SInstancePool pool;
    SInstance* empty = pool.Create(false, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->nwSlotCount, 0);
    EXPECT_EQ(empty->Slot(0), nullptr);
    pool.Release(empty);
    EXPECT_EQ(empty, nullptr);

    SInstance* full = pool.Create(false, 50);
    ASSERT_NE(full->uData, nullptr);
    ASSERT_NE(full->pcModify, nullptr);
    ASSERT_NE(full->pBackupData, nullptr);
    for (int s = 0; s < 50; ++s) {
        EXPECT_EQ(full->uData[s].raw, 0u);
        EXPECT_EQ(full->pcNetFlag.Get(s) | full->pcModify[s] | full->pcCastFlag[s] | full->pcDBFlag[s], 0);
    }
    EXPECT_EQ(full->sendUnite, nullptr);
    SInstance* local = pool.Create(true, 50);
    EXPECT_NE(local->uData, nullptr);
    EXPECT_EQ(local->pcNetFlag, nullptr);
    EXPECT_EQ(local->pBackupData, nullptr);
    EXPECT_EQ(pool.GetCreateCount(), 3u);
    EXPECT_TRUE(pool.Release(full));
    EXPECT_TRUE(pool.Release(local));
    EXPECT_EQ(local, nullptr);
    SInstance* none = nullptr;
    EXPECT_TRUE(pool.Release(none));

    // Preallocated records go back to their slot and come out again.
    pool.Preallocate(1, false, 60);
    SInstance* a = pool.Create(false, 41);
    SInstance* kept = a;
    a->uData[3].nData = 9;
    SInstance* b = pool.Create(false, 41);
    EXPECT_NE(a, b) << "the one slot is in use";
    pool.Release(a);
    EXPECT_EQ(a, nullptr);
    SInstance* c = pool.Create(false, 41);
    EXPECT_EQ(c, kept);
    EXPECT_EQ(c->uData[3].nData, 9) << "a pooled record keeps its last values";
    SInstance* big = pool.Create(false, 100);
    EXPECT_NE(big, kept);
    EXPECT_EQ(big->nwSlotCount, 100);
    pool.Release(b);
    pool.Release(c);
    pool.Release(big);
}

// A released record the pool made comes back as a new one would: zeroed
// values, flags and backup, default motion, no send throttle or owned
// types, another serial; one of another shape is not handed out for it.
TEST(InstancePool, AReleasedRecordComesBackFresh) {
    struct Case {
        bool localOnly;
        uint16_t slots;
    };
    for (const Case& c : {Case{false, 50}, Case{true, 50}, Case{false, 1}, Case{false, 0}}) {
        SCOPED_TRACE(testing::Message() << "local " << c.localOnly << " slots " << c.slots);
        SInstancePool pool;
        SInstance* used = pool.Create(c.localOnly, c.slots);
        const uint64_t serial = used->ndSerial;
        for (uint16_t s = 0; s < c.slots; ++s) {
            used->uData[s].raw = ~0ull;
            if (!c.localOnly) {
                used->pBackupData.Write()[s].raw = ~0ull;
                used->pcNetFlag.Set(s, 1);
                used->pcModify[s] = used->pcCastFlag[s] = used->pcDBFlag[s] = 1;
            }
        }
        used->motion.fSpeedScale = 9;
        used->ndChangedPos = 3;
        used->sendUnite = std::make_unique<uint8_t[]>(4);
        used->ownedTypes = std::make_unique<uint32_t[]>(4);
        SInstance* before = used;
        pool.Release(used);
#if defined(__SANITIZE_ADDRESS__)
        // A kept record is unusable until made again: its head and its
        // values alike.
        EXPECT_TRUE(__asan_address_is_poisoned(&before->ndSubID));
        EXPECT_TRUE(__asan_address_is_poisoned(&before->motion));
        if (c.slots) EXPECT_TRUE(__asan_address_is_poisoned(reinterpret_cast<char*>(before) + sizeof(SInstance)));
#endif
        SInstance* again = pool.Create(c.localOnly, c.slots);
        EXPECT_EQ(again, before) << "the record is taken again";
        EXPECT_NE(again->ndSerial, serial);
        EXPECT_EQ(again->nwSlotCount, c.slots);
        EXPECT_EQ(again->pcNetFlag == nullptr, c.localOnly);
        EXPECT_EQ(again->pBackupData == nullptr, c.localOnly);
        for (uint16_t s = 0; s < c.slots; ++s) {
            EXPECT_EQ(again->uData[s].raw, 0u);
            if (!c.localOnly) {
                EXPECT_EQ(again->pBackupData.Get(s).raw, 0u);
                EXPECT_EQ(again->pcNetFlag.Get(s) | again->pcModify[s] | again->pcCastFlag[s] | again->pcDBFlag[s], 0);
            }
        }
        EXPECT_FLOAT_EQ(again->motion.fSpeedScale, 1.0f);
        EXPECT_EQ(again->ndChangedPos, UINT32_MAX);
        EXPECT_EQ(again->sendUnite, nullptr);
        EXPECT_EQ(again->ownedTypes, nullptr);
        // Another shape gets a record of its own.
        pool.Release(again);
        SInstance* other = pool.Create(!c.localOnly, uint16_t(c.slots + 1));
        EXPECT_EQ(other->nwSlotCount, c.slots + 1);
        EXPECT_EQ(other->pcNetFlag == nullptr, !c.localOnly);
        for (uint16_t s = 0; s <= c.slots; ++s) EXPECT_EQ(other->uData[s].raw, 0u);
        pool.Release(other);
    }
}

// Every byte of a released record's head that a new record's initialisers
// write reads, once taken again, as a new record's: a member left out of
// the making keeps its last use's value, whatever it is. The head is
// dirtied whole (but for the arrays and what the pool itself frees), and
// compared with new records made over memory of two fills, whose
// agreement tells the initialised bytes from padding.
TEST(InstancePool, EveryHeadByteOfATakenRecordReadsAsANewOne) {
    struct Case {
        bool localOnly;
        uint16_t slots;
        uint8_t dirt;
    };
    for (const Case& c : {Case{false, 50, 0xA5}, Case{true, 50, 0xFF}, Case{false, 0, 0x01}}) {
        SCOPED_TRACE(testing::Message() << "local " << c.localOnly << " slots " << c.slots);
        SInstancePool pool;
        SInstance* used = pool.Create(c.localOnly, c.slots);
        auto* head = reinterpret_cast<unsigned char*>(used);
        // The bytes the making sets to the record's own arrays and serial.
        std::vector<bool> own(sizeof(SInstance), false);
        auto mark = [&](const void* member, size_t bytes) {
            const size_t at = size_t(static_cast<const unsigned char*>(member) - head);
            for (size_t b = 0; b < bytes; ++b) own[at + b] = true;
        };
        mark(&used->uData, sizeof used->uData);
        mark(&used->pcModify, sizeof used->pcModify);
        mark(&used->pcCastFlag, sizeof used->pcCastFlag);
        mark(&used->pcDBFlag, sizeof used->pcDBFlag);
        mark(&used->pcNetFlag, sizeof used->pcNetFlag);
        mark(&used->pBackupData, sizeof used->pBackupData);
        mark(&used->nwSlotCount, sizeof used->nwSlotCount);
        mark(&used->ndSerial, sizeof used->ndSerial);
        std::vector<unsigned char> kept(head, head + sizeof(SInstance));
        std::memset(head, c.dirt, sizeof(SInstance));
        for (size_t b = 0; b < sizeof(SInstance); ++b)
            if (own[b]) head[b] = kept[b];
        // Owned blocks the pool frees on release must be real or null.
        ::new (static_cast<void*>(&used->sendUnite)) std::unique_ptr<uint8_t[]>();
        ::new (static_cast<void*>(&used->ownedTypes)) std::unique_ptr<uint32_t[]>();
        SInstance* before = used;
        pool.Release(used);
        SInstance* again = pool.Create(c.localOnly, c.slots);
        ASSERT_EQ(again, before);

        std::vector<std::vector<unsigned char>> fresh;
        for (unsigned char fill : {0x00, 0xFF}) {
            alignas(SInstance) unsigned char block[sizeof(SInstance)];
            std::memset(block, fill, sizeof block);
            SInstance* made = ::new (static_cast<void*>(block)) SInstance;
            fresh.emplace_back(block, block + sizeof block);
            std::destroy_at(made);
        }
        const auto* got = reinterpret_cast<const unsigned char*>(again);
        size_t run = 0;
        for (size_t b = 0; b < sizeof(SInstance); ++b) {
            if (own[b]) {
                run = 0;
                continue;
            }
            if (fresh[0][b] != fresh[1][b]) {
                // Padding before a member is shorter than a word; a longer
                // stretch no initialiser writes is a member without one.
                EXPECT_LT(++run, 8u) << "head byte " << b << " is set by no initialiser";
                continue;
            }
            run = 0;
            EXPECT_EQ(int(got[b]), int(fresh[0][b])) << "head byte " << b;
        }
        pool.Release(again);
    }
}

// The net flags and the backup are written by few records and zeroed on
// their first write: before it they read zeros whatever the memory held (a
// reused record's last values), a zero written keeps them unwritten, and
// neither they nor the arrays zeroed at making overlap one another.
TEST(InstancePool, NetFlagsAndBackupReadZeroUntilWrittenAndKeepToThemselves) {
    struct Case {
        const char* what;
        bool writeNet, writeBackup, writeOthers;
    };
    const Case cases[] = {
        {"nothing written", false, false, false},
        {"net flags only", true, false, false},
        {"backup only", false, true, false},
        {"values and the other flags only", false, false, true},
        {"everything", true, true, true},
    };
    for (uint16_t slots : {uint16_t(1), uint16_t(7), uint16_t(55)}) {
        SInstancePool pool;
        // A record whose every entry was written is given back first, so
        // the next makings lie on its old contents.
        SInstance* dirty = pool.Create(false, slots);
        for (uint16_t s = 0; s < slots; ++s) {
            dirty->pcNetFlag.Set(s, 0xAB);
            dirty->pBackupData.Write()[s].raw = ~0ull;
        }
        pool.Release(dirty);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", slots " << slots);
            SInstance* i = pool.Create(false, slots);
            EXPECT_FALSE(i->pcNetFlag.Made());
            EXPECT_FALSE(i->pBackupData.Made());
            i->pcNetFlag.Set(0, 0);
            EXPECT_FALSE(i->pcNetFlag.Made()) << "a zero keeps the flags unwritten";
            for (uint16_t s = 0; s < slots; ++s) {
                if (c.writeNet) i->pcNetFlag.Set(s, uint8_t(s + 1));
                if (c.writeBackup) i->pBackupData.Write()[s].raw = 0x1000u + s;
                if (c.writeOthers) {
                    i->uData[s].raw = ~0ull;
                    i->pcModify[s] = i->pcCastFlag[s] = i->pcDBFlag[s] = 0x5A;
                }
            }
            EXPECT_EQ(i->pcNetFlag.Made(), c.writeNet);
            EXPECT_EQ(i->pBackupData.Made(), c.writeBackup);
            for (uint16_t s = 0; s < slots; ++s) {
                EXPECT_EQ(i->pcNetFlag.Get(s), c.writeNet ? uint8_t(s + 1) : 0);
                EXPECT_EQ(i->pBackupData.Get(s).raw, c.writeBackup ? 0x1000u + s : 0u);
                EXPECT_EQ(i->uData[s].raw, c.writeOthers ? ~0ull : 0u);
                const int other = c.writeOthers ? 0x5A : 0;
                EXPECT_EQ(i->pcModify[s], other);
                EXPECT_EQ(i->pcCastFlag[s], other);
                EXPECT_EQ(i->pcDBFlag[s], other);
            }
            // A first write of one entry leaves the others zero.
            SInstance* next = i;
            pool.Release(next);
            next = pool.Create(false, slots);
            ASSERT_EQ(next, i);
            next->pcNetFlag.Set(slots - 1, 1);
            next->pBackupData.Write()[slots - 1].raw = 7;
            for (uint16_t s = 0; s + 1 < slots; ++s) {
                EXPECT_EQ(next->pcNetFlag.Get(s), 0);
                EXPECT_EQ(next->pBackupData.Get(s).raw, 0u);
            }
            for (uint16_t s = 0; s < slots; ++s) EXPECT_EQ(next->uData[s].raw, 0u);
            pool.Release(next);
        }
    }
}

// Slot texts come back whole whatever was freed before them: blocks kept
// from short texts, and a long text cut short in place (its block is kept
// for texts no longer than the cut one).
// Every byte of a text differs from its neighbours, so a short text copied
// in overlapping pieces shows a piece out of place.
TEST(SlotTexts, MadeAfterFreedOnesReadBack) {
    const std::vector<size_t> lengths = {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 31, 32, 63, 64, 65, 300};
    auto textOf = [](size_t n) {
        std::string t(n, ' ');
        for (size_t i = 0; i < n; ++i) t[i] = char('a' + (i * 7 + n) % 26);
        return t;
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<char*> texts;
        for (size_t n : lengths) {
            std::string t = textOf(n);
            texts.push_back(DupText(t.data(), t.size()));
        }
        char* cut = DupText(std::string(200, 'x').data(), 200);
        cut[20] = 0;
        FreeText(cut);
        for (size_t k = 0; k < lengths.size(); ++k) {
            EXPECT_EQ(std::strlen(texts[k]), lengths[k]);
            EXPECT_EQ(std::string(texts[k]), textOf(lengths[k]));
        }
        // Freed in the other order, made again longest first.
        for (char* t : texts) FreeText(t);
        for (auto it = lengths.rbegin(); it != lengths.rend(); ++it) {
            std::string t(*it, 'q');
            char* again = DupText(t.data(), t.size());
            EXPECT_EQ(std::string(again), t);
            FreeText(again);
        }
    }
    FreeText(nullptr);
}

// A text read up to its zero: found at every place in and across words,
// past bytes that look like a zero to a word-wide test (0x01 before a zero,
// 0x80 and 0xFF), and never past the room, which need not be a whole word.
TEST(SlotTexts, ReadUpToTheirZeroWithinTheRoom) {
    const std::vector<std::string> fills = {"abcdefghijklmnopqrstuvwxyz", std::string(26, '\x01'),
                                            std::string(26, '\x80'), std::string(26, '\xff')};
    for (const std::string& fill : fills) {
        for (size_t at = 0; at < 20; ++at) {
            // The text, its zero, then bytes that must not be read as text.
            std::string bytes = fill.substr(0, at) + std::string(1, '\0') + "\x01\x01\0tail";
            for (size_t room : {at + 1, at + 2, bytes.size()}) {
                SCOPED_TRACE(testing::Message() << "fill " << int(uint8_t(fill[0])) << " zero at " << at << " room "
                                                << room);
                size_t length = 99;
                char* text = DupTextToZero(bytes.data(), room, length);
                ASSERT_NE(text, nullptr);
                EXPECT_EQ(length, at);
                EXPECT_EQ(std::string(text), fill.substr(0, at));
                FreeText(text);
            }
            // A room that ends just before the zero holds no text.
            size_t length = 99;
            EXPECT_EQ(DupTextToZero(bytes.data(), at, length), nullptr);
            EXPECT_EQ(length, 99u);
        }
    }
    size_t length = 0;
    EXPECT_EQ(DupTextToZero("", 0, length), nullptr);
}

// A game with three classes: 0 with int, float, text, reference and bool
// slots; 1 with one int; 2 with one text.
class SaveFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        SSubstance& a = classes[0];
        a.nwAttribNum = 6;
        a.pndType = {EDT_INT, EDT_FLOAT, EDT_STRING, EDT_INSTANCE, EDT_ABSENT, EDT_BOOL};
        classes[1].nwAttribNum = 1;
        classes[1].pndType = {EDT_INT};
        classes[2].nwAttribNum = 1;
        classes[2].pndType = {EDT_STRING};
        list = std::make_unique<CFileBufList>();
        list->SetClassTable(classes, 3);
        list->SetSaveFolder(dir.path() + "/Saves");
        std::filesystem::create_directories(dir.file("saves"));
        std::memset(noMask, 0, sizeof noMask);
    }
    void TearDown() override {
        for (SInstance* i : made) {
            FreeInstanceTexts(*i, classes[i->ndSubID]);
            pool.Release(i);
        }
    }
    SInstance* Make(uint32_t cls, int32_t n, float f, const char* text) {
        SInstance* i = pool.Create(false, classes[cls].nwAttribNum);
        i->ndSubID = cls;
        i->pndType = classes[cls].pndType.data();
        if (cls == 0) {
            i->uData[0].nData = n;
            i->uData[1].fData = f;
            if (text) i->uData[2].pcData = DupText(text, std::strlen(text));
            i->uData[3].psData = i;  // a reference to itself
            i->uData[5].bData = true;
        } else if (cls == 1) {
            i->uData[0].nData = n;
        } else if (text) {
            i->uData[0].pcData = DupText(text, std::strlen(text));
        }
        made.push_back(i);
        return i;
    }
    std::string SaveBytes(const std::string& name) { return voktest::ReadWholeFile(dir.file("saves/" + name)); }

    voktest::TempDir dir;
    SSubstance classes[3];
    SInstancePool pool;
    std::vector<SInstance*> made;
    std::unique_ptr<CFileBufList> list;
    uint8_t noMask[SFileBuf::kMaskBytes];
};

TEST_F(SaveFileTest, TheFileLayout) {
    SInstance* hero = Make(0, 7, 1.5f, "hi");
    ASSERT_TRUE(list->SaveInstance("Hero.sav", hero, noMask));
    ASSERT_TRUE(list->SaveInstance("Hero.sav", Make(0, -1, 0, nullptr), noMask));
    EXPECT_EQ(list->GetBufferCount(), 1);
    EXPECT_EQ(list->GetBuffer(0).copies.size(), 2u) << "saving twice writes two records";
    bool all = false;
    EXPECT_EQ(list->Flush(&all), 1);
    EXPECT_TRUE(all);
    EXPECT_EQ(list->GetBufferCount(), 0);
    // Newest first; the text slot's value and the reference are written as 0.
    std::string newest = voktest::Le32(0xFFFFFFFF) + voktest::Le32(0) + voktest::Le32(0) + voktest::Le16(0) +
                         voktest::Le32(0) + voktest::Le32(0) + voktest::Le32(1);
    std::string older = voktest::Le32(7) + voktest::LeFloat(1.5f) + voktest::Le32(0) + voktest::Le16(2) + "hi" +
                        voktest::Le32(0) + voktest::Le32(0) + voktest::Le32(1);
    EXPECT_EQ(SaveBytes("Hero.sav"), voktest::Le32(0) + newest + older);
    EXPECT_FALSE(std::filesystem::exists(dir.file("saves/Hero.sav.tmp")));
}

TEST_F(SaveFileTest, ASaveReadsBackAfterTheProcessForgetsIt) {
    uint8_t mask[SFileBuf::kMaskBytes] = {};
    mask[1] = 1;  // the float is left out
    ASSERT_TRUE(list->SaveInstance("game.sav", Make(0, 42, 9.5f, "名字"), mask));
    ASSERT_TRUE(list->SaveInstance("game.sav", Make(0, 43, 9.5f, ""), mask));
    list->Flush();
    for (SInstance* i : made) {
        FreeInstanceTexts(*i, classes[i->ndSubID]);
        pool.Release(i);
    }
    made.clear();
    list = std::make_unique<CFileBufList>();
    list->SetClassTable(classes, 3);
    list->SetSaveFolder(dir.path() + "/SAVES");

    ASSERT_TRUE(list->LoadFile("GAME.SAV", mask)) << "names resolve in any letter case";
    ASSERT_EQ(list->GetBufferCount(), 1);
    SFileBuf& b = list->GetBuffer(0);
    EXPECT_EQ(b.kind, CFileBufList::kLoad);
    ASSERT_EQ(b.copies.size(), 2u);
    // The file lists the newest first and reading links each as the newest.
    const SInstance& first = *b.copies.back();
    EXPECT_EQ(first.ndSubID, 0u);
    EXPECT_EQ(first.uData[0].nData, 43);
    EXPECT_STREQ(first.uData[2].pcData, "") << "an empty text reads back empty";
    const SInstance& second = *b.copies.front();
    EXPECT_EQ(second.uData[0].nData, 42);
    EXPECT_EQ(second.uData[1].raw, 0u) << "masked";
    EXPECT_STREQ(second.uData[2].pcData, "名字");
    EXPECT_EQ(second.uData[3].psData, nullptr);
    EXPECT_TRUE(second.uData[5].bData);

    // Loading the name again in the same run does not read the file again.
    std::filesystem::remove(dir.file("saves/game.sav"));
    ASSERT_TRUE(list->LoadFile("GAME.SAV", mask));
    EXPECT_EQ(list->GetBuffer(0).copies.size(), 2u);
    // A save and a load of one name are two buffers.
    ASSERT_TRUE(list->SaveInstance("GAME.SAV", Make(1, 5, 0, nullptr), noMask));
    EXPECT_EQ(list->GetBufferCount(), 2);
    EXPECT_EQ(list->Flush(), 2);
}

TEST_F(SaveFileTest, MasksThatLeaveEverythingOut) {
    uint8_t all[SFileBuf::kMaskBytes];
    std::memset(all, 1, sizeof all);
    ASSERT_TRUE(list->SaveInstance("none.sav", Make(1, 5, 0, nullptr), all));
    EXPECT_TRUE(list->GetBuffer(0).copies.empty());
    list->Flush();
    EXPECT_EQ(SaveBytes("none.sav"), "") << "no copy, no class index";

    // With another copy the file gets its class index and that copy only.
    uint8_t some[SFileBuf::kMaskBytes] = {};
    some[1] = some[2] = some[3] = some[4] = some[5] = 1;
    ASSERT_TRUE(list->SaveInstance("one.sav", Make(0, 8, 0, nullptr), some));
    list->Flush();
    EXPECT_EQ(SaveBytes("one.sav"), voktest::Le32(0) + voktest::Le32(8));
}

TEST_F(SaveFileTest, WhatScriptsCannotSave) {
    voktest::LogCapture log(dir);
    SInstance* hero = Make(0, 1, 0, "x");
    // Nine names in one run: the ninth is refused.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(list->SaveInstance(("s" + std::to_string(i)).c_str(), hero, noMask));
    EXPECT_FALSE(list->SaveInstance("s8", hero, noMask));
    EXPECT_FALSE(list->LoadFile("s8", noMask));
    EXPECT_TRUE(list->SaveInstance("s3", hero, noMask)) << "a name in use still takes copies";
    EXPECT_EQ(list->Flush(), 8);

    // Names stay under the save folder.
    for (const char* bad : {"../escape.sav", "/tmp/escape.sav", "a/../../escape.sav", ""})
        EXPECT_FALSE(list->SaveInstance(bad, hero, noMask)) << bad;
    std::filesystem::create_symlink(dir.path(), dir.file("saves/out"));
    EXPECT_FALSE(list->SaveInstance("out/escape.sav", hero, noMask));
    EXPECT_EQ(list->GetBufferCount(), 0);

    // One file holds one class.
    ASSERT_TRUE(list->SaveInstance("mixed.sav", hero, noMask));
    EXPECT_FALSE(list->SaveInstance("mixed.sav", Make(1, 2, 0, nullptr), noMask));
    EXPECT_TRUE(log.contains("is refused"));

    // A text that its 16-bit length cannot hold.
    std::string huge(70000, 'x');
    EXPECT_FALSE(list->SaveInstance("mixed.sav", Make(0, 3, 0, huge.c_str()), noMask));
    std::string most(65535, 'y');
    EXPECT_TRUE(list->SaveInstance("mixed.sav", Make(0, 4, 0, most.c_str()), noMask));
    EXPECT_EQ(list->GetBuffer(0).copies.size(), 2u);

    SInstance stray;
    stray.ndSubID = 7;
    EXPECT_FALSE(list->SaveInstance("stray.sav", &stray, noMask)) << "no such class";
    list->Flush();
    EXPECT_FALSE(std::filesystem::exists(dir.file("escape.sav")));
}

TEST_F(SaveFileTest, AFailedWriteKeepsThePreviousFileAndTheCopies) {
    ASSERT_TRUE(list->SaveInstance("keep.sav", Make(2, 0, 0, "first"), noMask));
    list->Flush();
    std::string before = SaveBytes("keep.sav");
    ASSERT_FALSE(before.empty());

    // A write that stops midway: the file-size limit cuts it after 64 bytes.
    std::string big(5000, 'b');
    ASSERT_TRUE(list->SaveInstance("keep.sav", Make(2, 0, 0, big.c_str()), noMask));
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool all = true;
    int handled = list->Flush(&all);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(all);
    EXPECT_EQ(SaveBytes("keep.sav"), before);
    EXPECT_FALSE(std::filesystem::exists(dir.file("saves/keep.sav.tmp")));
    ASSERT_EQ(list->GetBufferCount(), 1);
    EXPECT_EQ(list->GetBuffer(0).copies.size(), 1u) << "the copy is kept for the next flush";

    // A file that cannot be created fails the same way.
    std::filesystem::create_directories(dir.file("saves/keep.sav.tmp"));
    EXPECT_EQ(list->Flush(&all), 0);
    EXPECT_FALSE(all);
    std::filesystem::remove(dir.file("saves/keep.sav.tmp"));
    EXPECT_EQ(list->Flush(&all), 1);
    EXPECT_TRUE(all);
    EXPECT_EQ(SaveBytes("keep.sav").size(), 4u + 4 + 2 + 5000);
}

TEST_F(SaveFileTest, ReadsWhatTheAssemblerWritesAndRefusesHostileFiles) {
    ASSERT_TRUE(voktest::MakeGameData(dir.file("saves"), R"({"files": [
        {"type": "save", "name": "good.sav", "class": 0, "records": [
            [{"int": 11}, {"float": 2.5}, {"text": "abc"}, {"int": 1234}, {"int": 0}, {"int": 1}],
            [{"int": 12}, {"float": 0}, {"text": ""}, {"int": 0}, {"int": 0}, {"int": 0}],
            [{"int": 13}, {"float": 1}]]},
        {"type": "save", "name": "class.sav", "class": 3, "records": [[{"int": 1}]]},
        {"type": "save", "name": "long.sav", "class": 2, "records": [[{"text": "abc", "length": 500}]]},
        {"type": "save", "name": "empty.sav", "class": 1, "records": []}]})"));
    ASSERT_TRUE(list->LoadFile("good.sav", noMask));
    SFileBuf& good = list->GetBuffer(0);
    ASSERT_EQ(good.copies.size(), 2u) << "the cut third record is dropped";
    const SInstance& a = *good.copies.back();
    EXPECT_EQ(a.uData[0].nData, 11);
    EXPECT_FLOAT_EQ(a.uData[1].fData, 2.5f);
    EXPECT_STREQ(a.uData[2].pcData, "abc");
    EXPECT_EQ(a.uData[3].psData, nullptr) << "a reference is never taken from a file";
    EXPECT_TRUE(a.uData[5].bData);
    EXPECT_EQ(good.copies.front()->uData[0].nData, 12);

    voktest::LogCapture log(dir);
    ASSERT_TRUE(list->LoadFile("class.sav", noMask));
    EXPECT_TRUE(list->GetBuffer(1).copies.empty()) << "class 3 does not exist";
    EXPECT_TRUE(log.contains("does not have"));
    ASSERT_TRUE(list->LoadFile("long.sav", noMask));
    EXPECT_TRUE(list->GetBuffer(2).copies.empty()) << "a text past the end of the file";
    ASSERT_TRUE(list->LoadFile("empty.sav", noMask));
    EXPECT_TRUE(list->GetBuffer(3).copies.empty());
    ASSERT_TRUE(list->LoadFile("missing.sav", noMask));
    EXPECT_TRUE(list->GetBuffer(4).copies.empty());
}

}  // namespace
