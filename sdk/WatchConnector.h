#pragma once
// Where an operation meets the serial side: finding the watch's ports and opening the link that
// carries the operation's steps. The library uses the serial connector of PortDiscovery.h; a test
// installs its own with SetConnector.
#include <memory>
#include <string>
#include <vector>

namespace vellix {

class CWatchOpDlg;

// An open link to the watch, owned by the operation dialog; deleting it closes the port and stops
// its receive thread.
class OperationLink {
 public:
  virtual ~OperationLink() = default;
};

class WatchConnector {
 public:
  virtual ~WatchConnector() = default;
  // Whether any watch port exists; opens nothing.
  virtual bool FindWatchPort() = 0;
  // The names ("COM%d") of the watch's ports, sorted.
  virtual std::vector<std::u16string> ListWatchPorts() = 0;
  // Chooses a port, opens the link (into the dialog's link), shows the dialog by its flags (BeginOperation)
  // and runs the connection, version and identify steps, then the operation's first step for `letter`.
  // Ends the operation itself (an ERROR and Finish) when it cannot.
  virtual void StartOperation(CWatchOpDlg& dialog, int letter) = 0;
  // The version request went unanswered for the dialog's version timer: ask again, try the next port,
  // or end the operation.
  virtual void OnVersionTimeout(CWatchOpDlg& dialog) = 0;
  // A watch restarting after a firmware update drops its port and may come back under another one:
  // finds the watch's port again and opens a new link on it at 115200 baud. False when none opened.
  virtual bool ReopenWatchLink(CWatchOpDlg& dialog) {
    (void)dialog;
    return false;
  }
};

WatchConnector& Connector();
// Installs `connector` (the caller keeps it); null puts back the serial one. Returns the previous.
WatchConnector* SetConnector(WatchConnector* connector);

}  // namespace vellix
