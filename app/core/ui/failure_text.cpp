/*
 * Turns a stored exception into text for a screen by rethrowing it and matching its type: HTTP
 * client, platform or any other failure.
 */
#include "core/ui/failure_text.h"

#include "core/api/http_transport.h"
#include "core/log/error_text.h"
#include "core/platform/platform_registry.h"

namespace vellomar {

FailureInfo describeFailure(std::exception_ptr failure)
{
    FailureInfo info;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        info.fromHttpClient = true;
        info.status = e.status();
        info.description = e.message().isEmpty() ? QStringLiteral("network error") : e.message();
        info.detail = info.description;
    } catch (const PlatformException& e) {
        info.detail = e.message();
        // Only the keychain-unreachable code on the secure storage channel gets the fixed
        // sentence. detail still keeps the platform's own message for the log.
        info.description = e.channel() == channels::secureStorage && e.code() == platformCodes::keychainUnreachable
                               ? QStringLiteral("The system keychain could not be reached.")
                               : e.message();
    } catch (...) {
        info.description = errorText(std::current_exception());
        info.detail = info.description;
    }
    return info;
}

} // namespace vellomar
