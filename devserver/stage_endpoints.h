#pragma once

#include <functional>
#include <string>

namespace vellomar::devserver {

class AccountStore;
class Routes;
class StageStore;

// Adds the stage endpoints (paging, one stage, create, update, delete, the
// thumbnail upload address), the upload and download of thumbnails, and
// the user's tags. `baseUrl` gives the server's own address for the upload
// addresses it hands out.
void registerStageEndpoints(Routes& routes, AccountStore& accounts, StageStore& stages,
                            std::function<std::string()> baseUrl);

} // namespace vellomar::devserver
