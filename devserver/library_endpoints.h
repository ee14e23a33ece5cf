#pragma once

#include <functional>
#include <string>

namespace vellomar::devserver {

class AccountStore;
class Routes;

// Adds GET "/api/library/props", the catalogue made of the built-in props,
// and GET "/assets/props/<file>.glb", which serves their models from
// `assetsFolder` (the build's generated "assets" folder). Model addresses
// start with `baseUrl()`. A built-in prop's "assetVersion" is a digest of its
// model file as served at the time of the request, so a rebuilt model is
// fetched again by the app. The catalogue is built here, on the calling
// thread; handlers only read it.
void registerLibraryEndpoints(Routes& routes, AccountStore& accounts, std::string assetsFolder,
                              std::function<std::string()> baseUrl);

} // namespace vellomar::devserver
