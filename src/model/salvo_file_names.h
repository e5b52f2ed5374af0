// The salvo files, one spelling each. Names are matched without regard to
// case, so "salvo.dat" on disk is the same file.
#pragma once

constexpr const char* kSalvoFile = "SALVO.DAT";          // the operator's salvos
constexpr const char* kReceivedSalvoFile = "SALVO.001";  // the frame's salvos, as a retrieval brings them
constexpr const char* kOldSalvoFile = "salvo.old";       // the salvo file a retrieval replaced
