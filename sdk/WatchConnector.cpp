#include "sdk/WatchConnector.h"

#include <atomic>

#include "sdk/Vellix.h"
#include "sdk/WatchOpDlg.h"

namespace vellix {
namespace {

// The connector built into the library while no serial side is linked: it knows no port, so every
// operation ends as with no watch attached.
class NoPortConnector : public WatchConnector {
 public:
  bool FindWatchPort() override { return false; }
  std::vector<std::u16string> ListWatchPorts() override { return {}; }
  void StartOperation(CWatchOpDlg& dialog, int) override {
    dialog.PostError(VELLIX_ERR_NO_PORT);
    dialog.Finish();
  }
};

std::atomic<WatchConnector*> g_connector{nullptr};

}  // namespace

WatchConnector& Connector() {
  static NoPortConnector builtIn;
  WatchConnector* installed = g_connector.load(std::memory_order_acquire);
  return installed ? *installed : builtIn;
}

WatchConnector* SetConnector(WatchConnector* connector) {
  return g_connector.exchange(connector, std::memory_order_acq_rel);
}

}  // namespace vellix
