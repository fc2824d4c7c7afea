// The printer on the running system: a plain file, a printer's device or a
// spooler's named pipe, written without ever blocking the program.
#pragma once

#include <memory>
#include <string>

#include "platform/env.h"

namespace platform {

// A printout on the file at `path` (already resolved); see Env::OpenPrinter.
std::unique_ptr<PrinterJob> OpenPosixPrinter(const std::string& path, const DeviceWait& wait);

}  // namespace platform
