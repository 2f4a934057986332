#pragma once

// What a drive test found: whether the drive returns the R-W subcode of the disc it holds.
enum class SubcodeTestResult { Good, NoDisc, BlankDisc, NoSubcode, ReadFailed };

// Reads a few raw sectors from spread places of the disc in drive table entry `index` and looks
// for CD+G packs in their corrected R-W subcode. Leaves the TOC tables of the last disc alone.
SubcodeTestResult TestDriveSubcode(int index);
