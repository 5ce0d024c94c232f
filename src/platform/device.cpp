#include "platform/device.h"

namespace dev {

// The current device: set at start-up, cleared at exit.
static Device* g_pDevice = nullptr;

Device* GetDevice() { return g_pDevice; }
void SetDevice(Device* pDevice) { g_pDevice = pDevice; }

}  // namespace dev
