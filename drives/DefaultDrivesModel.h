#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "drives/DriveRecord.h"
#include "drives/DriveSubcodeTest.h"

class CDeviceManager;
class CSettingsStore;

// The state of the drive selection dialog, apart from its widgets: one row per drive with its
// status and button faces, the reading and writing drive lists, and what Save and Cancel do.
class DefaultDrivesModel {
 public:
  static constexpr uint32_t kGreen = 0x00FF00;   // COLORREF of a good drive's test button
  static constexpr uint32_t kYellow = 0x00FFFF;  // untested or bad
  static constexpr const char* kUntested = "Untested";
  static constexpr const char* kGood = "Good";
  static constexpr const char* kBad = "Bad";
  static constexpr const char* kNone = "NONE";
  static constexpr const char* kTestNow = "Test Now";
  static constexpr const char* kRetest = "Retest";

  struct Row {
    std::string name;
    std::string status;
    std::string testText;
    uint32_t testFace = kYellow;
    std::string overrideText;
    bool testEnabled = false;
    bool overrideEnabled = false;
    std::string lastShown = "...";  // the text the test button shows now
  };
  struct Combo {
    std::vector<std::string> entries;
    int selection = -1;
    std::string Selected() const;
  };
  // A balloon the dialog shows.
  enum class Anchor { List, Save, TestButton };
  struct Notice {
    std::string title;
    std::string text;
    Anchor anchor = Anchor::List;
    int row = -1;
  };
  using Tester = std::function<SubcodeTestResult(const DriveRecord&)>;

  // Null tester: the drive's disc is read (TestDriveSubcode).
  DefaultDrivesModel(CDeviceManager* manager, CSettingsStore* settings, Tester tester = nullptr);

  void Init();
  // One blink of the untested rows' buttons; the rows whose shown text changed.
  std::vector<int> Tick();
  void Test(int row);
  void Override(int row);
  void SelectRead(int index) { Select(read_, index); }
  void SelectWrite(int index) { Select(write_, index); }
  // True when the dialog may close.
  [[nodiscard]] bool Save();
  bool Cancel();

  const std::vector<Row>& Rows() const { return rows_; }
  const Combo& Read() const { return read_; }
  const Combo& Write() const { return write_; }
  bool SaveEnabled() const { return saveEnabled_; }
  bool CancelEnabled() const { return cancelEnabled_; }
  // Set when a drive was marked bad: focus goes to the list. Cleared by reading it.
  bool TakeFocusList();
  std::vector<Notice> TakeNotices();

  // The tooltip of a control id; empty for none.
  static std::string TooltipText(int controlId);

 private:
  // The row's face, status and override text after a test or an override.
  Row& Mark(int row, uint32_t face, const char* status, const char* overrideText);
  void MarkGood(int row);
  void MarkBad(int row);
  bool AnyUntested() const;
  static void Select(Combo& c, int index);
  static void Add(Combo& c, const std::string& name);
  static void Remove(Combo& c, const std::string& name);

  CDeviceManager* manager_;
  CSettingsStore* settings_;
  Tester tester_;
  std::vector<Row> rows_;
  Combo read_, write_;
  bool saveEnabled_ = true;
  bool cancelEnabled_ = true;
  bool firstTick_ = true;
  bool focusList_ = false;
  std::vector<Notice> notices_;
};
