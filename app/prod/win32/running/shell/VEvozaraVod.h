#pragma once
// VEvozaraVod: the application object. Its construction tells the debug log where the workspace is.
#include "base/utStr.h"

class VEvozaraVod {
 public:
  VEvozaraVod();
  VEvozaraVod(const VEvozaraVod&) = delete;
  VEvozaraVod& operator=(const VEvozaraVod&) = delete;

  // The user's documents folder (else the home folder) followed by "Orbena_Workspace", without a
  // trailing separator; also written to the options key as "Stridel_Workspace_Location". The folder
  // itself is not created.
  utStr_C GetWorkspaceFolder();
};

// The one application object of the program.
extern VEvozaraVod theApp;
