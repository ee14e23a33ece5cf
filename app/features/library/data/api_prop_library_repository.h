#pragma once

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

#include "core/state/provider_container.h"
#include "features/library/domain/library_prop.h"

namespace vellomar {

class ApiClient;

// Reads the catalogue answer: a JSON array of server prop records (an empty
// body counts as an empty array), each turned into a LibraryProp (sizes in
// feet, the server's category and sport words). Model and thumbnail
// addresses must be https, or http to loopback when `allowLoopbackHttp`.
// Throws ResponseFormatException, naming the record and the key, for any
// record that breaks a rule: one bad record fails the whole catalogue.
std::vector<LibraryProp> decodeServerCatalog(const QByteArray& body, bool allowLoopbackHttp);

// Downloads the server's prop catalogue. Catches nothing: ApiException for
// the request, ResponseFormatException for the answer.
class ApiPropLibraryRepository {
public:
    explicit ApiPropLibraryRepository(std::shared_ptr<ApiClient> client);

    // GET "/api/library/props": the props in the server's order (possibly
    // none: the caller decides what an empty catalogue means).
    QCoro::Task<std::vector<LibraryProp>> listProps();

private:
    std::shared_ptr<ApiClient> m_client;
};

extern const Provider<ApiPropLibraryRepository> apiPropLibraryRepositoryProvider;

} // namespace vellomar
