#pragma once
// Resource ids shared by packaging/windows/program.rc.in, ui/win32/CMakeLists.txt and the
// code.
#define kIconResource 1
#define kLogoResource 101
