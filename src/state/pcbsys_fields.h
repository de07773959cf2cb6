// The fields of PCBOARD.SYS by offset and width; bytes not named here are held and
// written back exactly as read.
#pragma once

#include "util/byte_fields.h"

namespace pcbsys {
constexpr TextField displayFlag{0, 2};
constexpr TextField printerFlag{2, 2};
constexpr TextField pageBellFlag{4, 2};
constexpr TextField callerAlarmFlag{6, 2};
constexpr ByteField sysopFlag{8};
constexpr ByteField graphicsCode{11};
constexpr TextField portSpeed{13, 5};
constexpr TextField connectSpeed{18, 5};
constexpr WordField userRecordNumber{23};
constexpr TextField userRecordText{23, 2};  // "  " or "-1": no caller logged in
constexpr TextField firstName{25, 15};
constexpr WordField logonMinute{52};
constexpr WordField timeAdjust{54};
constexpr TextField logonTime{56, 5};
constexpr WordField timeAllowed{61};
constexpr ByteField conference{65};
constexpr WordField creditMinutes{78};
constexpr TextField fullName{84, 25};
}  // namespace pcbsys
