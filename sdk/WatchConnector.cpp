/*
 * Hands out the connector in use: an installed one wins, otherwise a serial one built on first
 * call; the atomic pointer lets threads swap it.
 */
#include "sdk/WatchConnector.h"

#include <atomic>

#include "sdk/PortDiscovery.h"

namespace vellix {
namespace {

std::atomic<WatchConnector*> g_connector{nullptr};

}  // namespace

WatchConnector& Connector() {
  static SerialConnector serial;
  WatchConnector* installed = g_connector.load(std::memory_order_acquire);
  return installed ? *installed : serial;
}

WatchConnector* SetConnector(WatchConnector* connector) {
  return g_connector.exchange(connector, std::memory_order_acq_rel);
}

}  // namespace vellix
