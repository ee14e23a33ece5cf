#pragma once

#include <qcoro/qcorotask.h>

#include <memory>

#include "core/api/http_transport.h"
#include "core/api/token_source.h"

namespace vellomar {

// Adds the token source's bearer token to every API request and cures a 401
// by one token refresh shared by every request that fails while it runs. The
// refresh and the repeated requests go out on the transport without this
// interceptor, with the same time-outs as every other request, so a second
// 401 is never refreshed again.
class JwtInterceptor {
public:
    JwtInterceptor(std::shared_ptr<TokenSource> tokens, std::shared_ptr<HttpTransport> transport);
    ~JwtInterceptor();
    JwtInterceptor(const JwtInterceptor&) = delete;
    JwtInterceptor& operator=(const JwtInterceptor&) = delete;

    // Gives `request` with "Authorization: Bearer <token>" when a token is
    // stored (replacing any value), else unchanged. Throws PlatformException
    // when the keychain cannot be read, and ApiException (refused) when the
    // request is pinned to a session that has ended.
    QCoro::Task<ApiRequest> onRequest(ApiRequest request);

    // Handles `failure` of `request`: anything but a 401 is rethrown as it
    // is; a 401 waits for the refresh and repeats the request once with the
    // new token, giving its answer or throwing its own failure. When no new
    // token could be had, rethrows `failure`. A request pinned to a session
    // that has ended is refused instead of refreshed or repeated.
    QCoro::Task<ApiResponse> onError(ApiRequest request, ApiException failure);

    // Whether a refresh is running now.
    bool refreshInFlight() const;

    // State that a running refresh shares, so it can finish after the
    // interceptor is gone.
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace vellomar
