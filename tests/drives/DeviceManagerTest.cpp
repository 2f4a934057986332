/*
 * Tests of the device manager over emulated drives. Each case installs drive folders, often
 * holding TOC-only discs, and takes the shared manager from GetDeviceManager. It then checks the
 * drive table, the read and write drive names kept in settings, TOC loading, rescans and the abort
 * event. Some cases swap in a step clock, a scripted provider that refuses or stalls commands, or
 * a disc lookup, to see what the manager does while a drive is busy or a lookup waits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

#include "drives/DeviceManager.h"
#include "drives/DiscToc.h"
#include "drives/DriveLayer.h"
#include "drives/UiThread.h"
#include "shell/ScriptedUiServices.h"
#include "shell/UiServices.h"
#include "platform/registry/Registry.h"
#include "shell/SettingsStore.h"
#include "tests/drives/DriveTestSupport.h"

using namespace drivetest;

namespace {

// Display names the two emulated drives report, in folder order.
const char* kName0 = "vcd0 MELODANE EMULATED CD-RW 1.0";
const char* kName1 = "vcd1 MELODANE EMULATED CD-RW 1.0";

void TwoDrives() {
  UseEmulatedDrives({DiscFolder("a"), DiscFolder("b")});
}

TEST(DeviceManager, FirstStartChoosesTheFirstDriveForReadingAndWriting) {
  TwoDrives();
  CDeviceManager* m = GetDeviceManager(nullptr);
  ASSERT_EQ(m->GetDriveCount(), 2);
  EXPECT_EQ(GetSettings()->GetReadDriveName(), kName0);
  EXPECT_EQ(GetSettings()->GetWriteDriveName(), kName0);
  EXPECT_EQ(GetSettings()->GetDrivesNeedTesting(), 1);  // neither drive is known yet
  DriveRecord r;
  EXPECT_EQ(m->GetReadDrive(&r), 0);
  EXPECT_EQ(m->FindDriveByName(kName1, &r), 1);
  // FindDriveByName matches the whole name exactly, so the lowercased form of the second drive is
  // not found.
  EXPECT_EQ(m->FindDriveByName("vcd1 melodane emulated cd-rw 1.0", &r), -1);
  // An index one past the last drive gives -1.
  EXPECT_EQ(m->GetDrive(2, &r), -1);
  // The manager is a single shared instance until it is deleted.
  EXPECT_EQ(GetDeviceManager(nullptr), m);
  // Deleting succeeds once; with no manager left, a second delete reports false.
  EXPECT_TRUE(DeleteDeviceManager());
  EXPECT_FALSE(DeleteDeviceManager());
}

TEST(DeviceManager, ASavedDriveThatIsGoneStaysNamed) {
  TwoDrives();
  GetSettings()->SetReadDriveName("sr3 OLD DRIVE 1.0");
  GetSettings()->SetWriteDriveName(kName1);
  CDeviceManager* m = GetDeviceManager(nullptr);
  // Drives exist, so a saved read drive that is missing is kept in settings rather than replaced
  // by the first drive.
  EXPECT_EQ(GetSettings()->GetReadDriveName(), "sr3 OLD DRIVE 1.0");
  EXPECT_EQ(GetSettings()->GetWriteDriveName(), kName1);
  EXPECT_EQ(m->GetReadDrive(nullptr), -1);
  EXPECT_EQ(m->LoadToc(0, false, false), 0);
  // Selecting a name that is not in the table fails, and the read drive stays unresolved until a
  // listed drive is chosen.
  EXPECT_FALSE(m->SelectReadDrive("sr3 OLD DRIVE 1.0"));
  EXPECT_TRUE(m->SelectReadDrive(kName1));
  EXPECT_EQ(m->GetReadDrive(nullptr), 1);
}

TEST(DeviceManager, NoDriveLeavesNoDriveNames) {
  UseEmulatedDrives({});
  GetSettings()->SetReadDriveName(kName0);
  CDeviceManager* m = GetDeviceManager(nullptr);
  EXPECT_EQ(m->GetDriveCount(), 0);
  // With no drive at all, the saved names are cleared, unlike the case where the drive is merely
  // absent.
  EXPECT_EQ(GetSettings()->GetReadDriveName(), "");
  EXPECT_EQ(GetSettings()->GetWriteDriveName(), "");
  EXPECT_EQ(m->LoadToc(0, false, false), 0);
  EXPECT_EQ(m->GetDrive(0, nullptr), -1);
}

// The table holds the drives that opened, in order; a drive that failed is never handed out.
TEST(DeviceManager, OnlyDrivesThatOpenedAreListed) {
  TwoDrives();
  ScriptedProvider p;
  // The provider exists before the manager is first created, so the first enumeration already sees
  // vcd0 fail to open.
  p.unopenable = {"vcd0"};
  CDeviceManager* m = GetDeviceManager(nullptr);
  ASSERT_EQ(m->GetDriveCount(), 1);
  DriveRecord r;
  // Slot 0 now holds the second drive, and GetDrive returns 1 for it.
  EXPECT_EQ(m->GetDrive(0, &r), 1);
  EXPECT_STREQ(r.displayName, kName1);
  EXPECT_EQ(GetSettings()->GetReadDriveName(), kName1);
}

TEST(DeviceManager, ProfileFlagsOfTheDrivesSection) {
  TwoDrives();
  // DeviceSettings01 names the second drive and DeviceSettings02 the first; only the second drive
  // has a "Drives" value.
  EXPECT_TRUE(platform::reg::WriteProfileString("Default", "DeviceSettings01", std::string(kName1) + "#00"));
  EXPECT_TRUE(platform::reg::WriteProfileInt("Drives", kName1, 2));
  EXPECT_TRUE(platform::reg::WriteProfileString("Default", "DeviceSettings02", std::string(kName0) + "#00"));
  CDeviceManager* m = GetDeviceManager(nullptr);
  DriveRecord r;
  m->GetDrive(1, &r);
  // The "Drives" value 2 leaves readsRwSubcode set and readsCdR clear, and marks the flags as
  // loaded from the profile.
  EXPECT_EQ(r.readsRwSubcode, 1);
  EXPECT_EQ(r.readsCdR, 0);
  EXPECT_EQ(r.profileFlagsLoaded, 1);
  m->GetDrive(0, &r);  // no "Drives" value: the probed flags stay
  EXPECT_EQ(r.readsCdR, 1);
  EXPECT_EQ(r.profileFlagsLoaded, 0);

  // Saving rewrites the DeviceSettings entries in table order, so entry 01 becomes the first drive
  // whatever order was stored before.
  m->SaveDriveSettings();
  EXPECT_EQ(platform::reg::GetProfileString("Default", "DeviceSettings01", ""), std::string(kName0) + "#00");
  EXPECT_EQ(platform::reg::GetProfileString("Default", "DeviceSettings02", ""), std::string(kName1) + "#00");
}

TEST(DeviceManager, TrackSecondsAndRipRangeFollowTheLastToc) {
  const std::string folder = DiscFolder("a");
  std::vector<uint32_t> starts;
  // Twelve tracks, each 18000 frames long; at 75 frames a second that is 240 s per track.
  for (int t = 0; t < 12; ++t) starts.push_back(static_cast<uint32_t>(t * 18000));
  WriteTocOnlyDisc(folder, starts, 12 * 18000);
  UseEmulatedDrives({folder});
  StepClock clock;
  SetDriveClock(&clock);
  CDeviceManager* m = GetDeviceManager(nullptr);
  ASSERT_EQ(m->LoadToc(0, false, false), 12);
  EXPECT_EQ(m->GetTrackSeconds(0), 240);
  // Track 12 is past the last track, so it has no length.
  EXPECT_EQ(m->GetTrackSeconds(12), 0);
  // Ripping is refused for a track index past the end or below zero.
  EXPECT_FALSE(m->RipTrack(DiscFolder("x.bin").c_str(), 12, true));
  EXPECT_FALSE(m->RipTrack(DiscFolder("x.bin").c_str(), -1, true));
  std::filesystem::remove_all(folder);
  // Once the disc folder is gone, the reload finds no tracks and the previous track lengths are
  // dropped.
  EXPECT_EQ(m->LoadToc(0, false, false), 0);
  EXPECT_EQ(m->GetTrackSeconds(0), 0);
  // A negative drive index loads nothing.
  EXPECT_EQ(m->LoadToc(-1, false, false), 0);
}

// A rescan waits while a drive is in use; the Init after it clears an abort left from before.
TEST(DeviceManager, RescanWaitsForDrivesInUseAndInitClearsTheAbortEvent) {
  TwoDrives();
  CDeviceManager* m = GetDeviceManager(nullptr);
  m->GetAbortEvent()->Set();
  // DriveUse marks the drives as in use for as long as the object lives.
  std::optional<CDeviceManager::DriveUse> use(std::in_place, *m);
  // A zero timeout makes Reset give up at once while a drive is in use, leaving the table
  // unchanged.
  EXPECT_FALSE(m->Reset(0));
  EXPECT_EQ(m->GetDriveCount(), 2);
  std::atomic<bool> reset{false};
  // Without a timeout, Reset blocks on the other thread until the drive use ends.
  std::thread t([&] { reset = m->Reset(); });
  EXPECT_FALSE(reset.load());
  use.reset();  // the waiting rescan now goes ahead
  t.join();
  EXPECT_TRUE(reset.load());
  // The rescan empties the table, and it stays empty until Init enumerates again.
  EXPECT_EQ(m->GetDriveCount(), 0);
  m->Init(nullptr);
  EXPECT_EQ(m->GetDriveCount(), 2);
  EXPECT_FALSE(m->GetAbortEvent()->IsSet());
}

TEST(DeviceManager, LoadTocRefusesASecondReadAtOnce) {
  const std::string folder = DiscFolder("a");
  WriteTocOnlyDisc(folder, {0, 4000}, 9000);
  UseEmulatedDrives({folder});
  CDeviceManager* m = GetDeviceManager(nullptr);
  // The first read is held inside the drive until the second call has been turned away.
  ScriptedProvider p;
  // Reset and Init after the provider is made, so the drive is reopened through it and its hook
  // sees the commands.
  m->Reset();
  m->Init(nullptr);
  platform::Event inside(platform::Event::Reset::Manual, false), release(platform::Event::Reset::Manual, false);
  // Each command whose first byte is 0x51 signals inside and then blocks until release; returning
  // false lets the command go through.
  p.fail = [&](const uint8_t* cdb) {
    if (cdb[0] == 0x51) {
      inside.Set();
      release.Wait(10000);
    }
    return false;
  };
  int first = -1;
  std::thread t([&] { first = m->LoadToc(0, false, false); });
  ASSERT_TRUE(inside.Wait(10000));
  // While the first read holds the drive, a second LoadToc returns 0 at once instead of waiting.
  EXPECT_EQ(m->LoadToc(0, false, false), 0);
  EXPECT_FALSE(m->Reset(0));  // the TOC thread uses the drive
  release.Set();
  t.join();
  // Released, the first read completes with the disc's two tracks.
  EXPECT_EQ(first, 2);
}

TEST(DeviceManager, IsSameDiscKeepsLookedUpTextsOnlyForTheSameDisc) {
  const std::string folder = DiscFolder("a");
  WriteTocOnlyDisc(folder, {0, 4000}, 9000);
  UseEmulatedDrives({folder});
  StepClock clock;
  SetDriveClock(&clock);
  CDeviceManager* m = GetDeviceManager(nullptr);
  ASSERT_EQ(m->LoadToc(0, true, false), 2);  // no lookup client: "UNKNOWN"
  EXPECT_EQ(GetDiscBrand(), "UNKNOWN");
  // The TOC is unchanged, so IsSameDisc keeps the looked-up brand.
  EXPECT_TRUE(m->IsSameDisc());
  EXPECT_EQ(GetDiscBrand(), "UNKNOWN");
  // Moving the second track from 4000 to 4100 frames makes this a different disc.
  WriteTocOnlyDisc(folder, {0, 4100}, 9000);
  // The CD+G reader asks this inside an import: a Cancel pressed there outlives the rescan.
  m->GetAbortEvent()->Set();
  EXPECT_FALSE(m->IsSameDisc());
  // A different disc clears the looked-up brand.
  EXPECT_EQ(GetDiscBrand(), "");
  EXPECT_EQ(m->GetDriveCount(), 1);  // rescanned
  EXPECT_TRUE(m->GetAbortEvent()->IsSet());
}

// The online lookup of a TOC read waits on the network with no drive held: no drive in use for a
// rescan to wait for, and no opened drive kept once the current one is closed.
TEST(DeviceManager, TheTocLookupHoldsNoDrive) {
  const std::string folder = DiscFolder("a");
  WriteTocOnlyDisc(folder, {0, 4000}, 9000);
  UseEmulatedDrives({folder});
  ScriptedProvider p;
  CDeviceManager* m = GetDeviceManager(nullptr);
  // During Query it records whether any drive is in use and how many transports stay open after
  // the handles are closed, then returns one match whose titles Read supplies.
  struct HeldLookup : DiscLookup {
    CDeviceManager* m = nullptr;
    ScriptedProvider* p = nullptr;
    int asked = 0, openDuringQuery = -1;
    bool inUse = true;
    std::vector<Match> Query(uint32_t, const std::vector<int>&, const std::vector<int>&,
                             const std::vector<int>&) override {
      ++asked;
      inUse = m->DrivesInUse();
      CloseDriveHandles();
      openDuringQuery = p->OpenTransports();
      return {{"misc", "0a0b0c02", "Brand", "AB-01"}};
    }
    bool Read(const std::string&, const std::string&, std::vector<std::string>* titles) override {
      *titles = {"One", "Two"};
      return true;
    }
  } lookup;
  lookup.m = m;
  lookup.p = &p;
  SetDiscLookup(&lookup);
  ASSERT_EQ(m->LoadToc(0, true, false), 2);
  EXPECT_EQ(lookup.asked, 1);
  EXPECT_FALSE(lookup.inUse);
  EXPECT_EQ(lookup.openDuringQuery, 0);
  EXPECT_EQ(GetDiscBrand(), "Brand");
  // Titles from Read land on tracks by position, so index 1 gets "Two".
  EXPECT_EQ(GetTrackTitle(1), "Two");
}

TEST(DeviceManager, WaitDriveReadyUsesTheAbortEvent) {
  UseEmulatedDrives({DiscFolder("none")});
  StepClock clock;
  SetDriveClock(&clock);
  CDeviceManager* m = GetDeviceManager(nullptr);
  int index = 0;
  // No disc is found, so the wait polls on the step clock until it times out.
  EXPECT_FALSE(m->WaitDriveReady(&index));
  EXPECT_EQ(clock.waits.size(), 60u);  // 30 s in 500 ms steps
  m->GetAbortEvent()->Set();
  clock.waits.clear();
  EXPECT_FALSE(m->WaitDriveReady(&index));
  // With the abort event set, the wait returns at once without a single step.
  EXPECT_TRUE(clock.waits.empty());
}

// On the UI thread the TOC read keeps messages flowing, in steps, not in a busy loop.
TEST(DeviceManager, LoadTocPumpsInStepsWhileTheThreadReads) {
  const std::string folder = DiscFolder("a");
  WriteTocOnlyDisc(folder, {0, 4000}, 9000);
  UseEmulatedDrives({folder});
  ScriptedProvider p;
  CDeviceManager* m = GetDeviceManager(nullptr);
  ScriptedUiServices ui;
  SetUiServices(&ui);
  MarkUiThread();
  std::atomic<int> held{0};
  p.fail = [&](const uint8_t* cdb) {
    // Only the first such command sleeps, because held++ is 0 only once.
    if (cdb[0] == 0x51 && held++ == 0) platform::SleepMs(400);  // a slow drive
    return false;
  };
  EXPECT_EQ(m->LoadToc(0, false, false), 2);
  // The 400 ms read is covered by a bounded number of pumps: at least one, but far fewer than a
  // busy loop would make.
  EXPECT_GE(ui.PumpCount(), 1);
  EXPECT_LE(ui.PumpCount(), 40);
  SetUiServices(nullptr);
}

}  // namespace
