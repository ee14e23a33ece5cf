/*
 * Turns the server's prop catalogue answer into LibraryProp values and fetches that answer through
 * the shared ApiClient. decodeServerCatalog parses the body, requires a JSON array and passes each
 * record to propOf, which maps the server's words to enums, converts feet to metres and checks
 * every asset address. A failure in any record stops decoding and is rethrown with that record's
 * index. listProps sends the GET request and decodes the body using the transport's loopback
 * setting, and the provider builds the repository from apiClientProvider.
 */
#include "features/library/data/api_prop_library_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_json.h"

namespace vellomar {

namespace {

using Json = nlohmann::ordered_json;

constexpr double kMetresPerFoot = 0.3048;

PropCategory categoryOf(const QString& word)
{
    // Both steel words map to steel, and "noShoot" counts as a target. Any other word is looked up
    // by enum name, and an unknown word falls back to target instead of failing.
    if (word == QLatin1String("steelPopper") || word == QLatin1String("steelPlate"))
        return PropCategory::steel;
    if (word == QLatin1String("noShoot"))
        return PropCategory::target;
    return enumFromName<PropCategory>(word.toStdString()).value_or(PropCategory::target);
}

StageSport sportOf(const QString& word)
{
    // Matching ignores case, so "uspsa" and "USPSA" pick the same sport. An unknown word falls
    // back to uspsa instead of throwing.
    const QString upper = word.toUpper();
    for (const StageSport sport : enumValues<StageSport>())
        if (enumText(sport).toUpper() == upper)
            return sport;
    return StageSport::uspsa;
}

QString checkedAddress(const QString& address, const char* key, bool allowLoopbackHttp)
{
    // The key is passed in only so the error message can name the field that failed.
    if (!isAcceptedScheme(QUrl(address, QUrl::StrictMode), allowLoopbackHttp))
        throw ResponseFormatException(std::string("invalid answer: \"") + key + "\" is not a secure address");
    return address;
}

LibraryProp propOf(const Json& record, bool allowLoopbackHttp)
{
    if (!record.is_object())
        throw ResponseFormatException("invalid answer: the record is not an object");
    LibraryProp prop;
    prop.id = requireString(record, "propId");
    prop.name = requireString(record, "name");
    prop.category = categoryOf(requireString(record, "category"));
    for (const QString& word : requireStringList(record, "sports"))
        prop.sports.push_back(sportOf(word));
    prop.glbAssetPath = checkedAddress(requireString(record, "glbAssetUrl"), "glbAssetUrl", allowLoopbackHttp);
    // A width of 2 feet becomes 2 × 0.3048 = 0.6096 metres.
    prop.widthMeters = requireNumber(record, "widthFeet") * kMetresPerFoot;
    prop.depthMeters = requireNumber(record, "depthFeet") * kMetresPerFoot;
    prop.heightMeters = requireNumber(record, "heightFeet") * kMetresPerFoot;
    prop.propNumberPrefix = requireString(record, "propNumberPrefix");
    prop.hitsRequired = requireInteger(record, "hitsRequired");
    prop.scored = optionalBool(record, "scored", false);
    prop.tags = optionalStringList(record, "tags");
    const std::optional<QString> silhouette = optionalString(record, "silhouette");
    // An explicit silhouette word wins. Without one, the id decides: "ipsc-popper" gives ipsc, and
    // any other id gives uspsa.
    if (silhouette == QLatin1String("uspsa"))
        prop.silhouette = TargetSilhouette::uspsa;
    else if (silhouette == QLatin1String("ipsc"))
        prop.silhouette = TargetSilhouette::ipsc;
    else
        prop.silhouette = prop.id.startsWith(QLatin1String("ipsc-")) ? TargetSilhouette::ipsc : TargetSilhouette::uspsa;
    prop.assetVersion = optionalString(record, "assetVersion").value_or(QString());
    if (const std::optional<QString> thumbnail = optionalString(record, "thumbnailUrl"))
        prop.thumbnailUrl = checkedAddress(*thumbnail, "thumbnailUrl", allowLoopbackHttp);
    // The value comes from the category, not from the record: 0.25 m for targets and 0 for
    // everything else.
    prop.faceBottomMeters = prop.category == PropCategory::target ? 0.25 : 0.0;
    prop.thumbnailAssetPath = std::nullopt;
    return prop;
}

} // namespace

std::vector<LibraryProp> decodeServerCatalog(const QByteArray& body, bool allowLoopbackHttp)
{
    // A body that is empty or only whitespace gives an empty catalogue without parsing.
    if (body.trimmed().isEmpty())
        return {};
    const Json json = parseAnswerJson(body);
    if (!json.is_array())
        throw ResponseFormatException("invalid answer: the catalogue is not a JSON array");
    std::vector<LibraryProp> props;
    props.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        try {
            props.push_back(propOf(json[i], allowLoopbackHttp));
        } catch (const ResponseFormatException& e) {
            // Name the record, so the log says which one broke.
            std::string text = e.what();
            const std::string prefix = "invalid answer: ";
            // The inner prefix is stripped so it is not repeated: "invalid answer: \"name\" …" in
            // record 3 becomes "invalid answer: record 3: \"name\" …".
            if (text.rfind(prefix, 0) == 0)
                text.erase(0, prefix.size());
            throw ResponseFormatException(prefix + "record " + std::to_string(i) + ": " + text);
        }
    }
    return props;
}

ApiPropLibraryRepository::ApiPropLibraryRepository(std::shared_ptr<ApiClient> client) : m_client(std::move(client)) {}

QCoro::Task<std::vector<LibraryProp>> ApiPropLibraryRepository::listProps()
{
    // The local copy keeps the client alive across the co_await.
    auto client = m_client;
    const ApiResponse answer = co_await client->get(QStringLiteral("/api/library/props"));
    co_return decodeServerCatalog(answer.body, client->transport().options().allowLoopbackHttp);
}

const Provider<ApiPropLibraryRepository> apiPropLibraryRepositoryProvider{
    "apiPropLibraryRepositoryProvider",
    [](ProviderContainer& c) { return std::make_shared<ApiPropLibraryRepository>(c.read(apiClientProvider)); }};

} // namespace vellomar
