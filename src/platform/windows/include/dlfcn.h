// Declared in platform/windows/posix.h, which every file of the Windows build sees.
