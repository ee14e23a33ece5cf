/*
 * Turns the bytes of a binary glTF (GLB) file into a SceneNode tree, and refuses with a
 * GlbImportError anything outside the caps in GlbImportLimits. readContainer checks the header and
 * chunk table. precheckJson then parses the JSON itself to refuse deep nesting, external files and
 * out-of-range picture bytes, and it names the pictures that base colour maps draw. Only after
 * that does tinygltf parse the model, with file callbacks that refuse all reads and an image
 * callback, decodeImage, that decodes just those pictures into an ImageSink. Converter checks the
 * node tree and the drawn node and triangle counts before it builds nodes, meshes, materials and
 * textures; it caches each by glTF index so shared ones are built once, and it shares decoded
 * pictures across imports through SharedPictures, keyed by a SHA-256 digest of their encoded
 * bytes.
 */
#include "render/glb_import.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QHash>
#include <QImageReader>
#include <QMutex>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace vellomar::render {

namespace {

using nlohmann::json;

// Raises GlbImportError carrying `why`; because it is [[noreturn]], it can end a branch of a
// function that must return a value, as in readContainer and importGlb.
[[noreturn]] void fail(const std::string& why)
{
    throw GlbImportError(why);
}

// Reads four bytes at `p` as an unsigned 32-bit value; memcpy is used because `p` need not be
// aligned.
std::uint32_t readU32(const char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v; // GLB is little-endian, as is every platform we build for
}

constexpr std::uint32_t glbMagic = 0x46546C67; // "glTF"
// Type tags in the GLB chunk table: the first chunk must carry chunkJson, and a following chunk is
// taken as the binary buffer only when it carries chunkBin.
constexpr std::uint32_t chunkJson = 0x4E4F534A;
constexpr std::uint32_t chunkBin = 0x004E4942;

// What readContainer keeps of the GLB: the declared length that is later passed to the parser, a
// copy of the JSON text, and the binary chunk's length (0 when there is none), which precheckJson
// holds buffer 0 to.
struct Container {
    std::uint32_t length = 0; // bytes of the GLB, trailing bytes after it ignored
    std::string jsonText;
    std::uint32_t binLength = 0;
};

// Checks the GLB header and chunk table before anything else reads them.
Container readContainer(const QByteArray& bytes, const GlbImportLimits& limits)
{
    // The size cap comes first, so an oversized file is refused before any of its bytes are read;
    // 20 bytes covers the five 32-bit words read below, at offsets 0 to 16.
    if (bytes.size() > limits.maxFileBytes)
        fail("the model file is larger than " + std::to_string(limits.maxFileBytes) + " bytes");
    if (bytes.size() < 20)
        fail("not a GLB model: the file is too short");
    const char* d = bytes.constData();
    if (readU32(d) != glbMagic)
        fail("not a GLB model: wrong magic");
    if (readU32(d + 4) != 2)
        fail("unsupported glTF version " + std::to_string(readU32(d + 4)));
    Container c;
    c.length = readU32(d + 8);
    // The declared length must fit in the file and cover the header; the chunk checks below
    // compare against it rather than the file size, so trailing bytes are never looked at.
    const std::uint64_t size = static_cast<std::uint64_t>(bytes.size());
    if (c.length > size || c.length < 20)
        fail("GLB length field does not match the file");
    // Kept as 64-bit so that 20 + jsonLength and the padding below cannot wrap round for a length
    // near 2^32.
    const std::uint64_t jsonLength = readU32(d + 12);
    if (readU32(d + 16) != chunkJson)
        fail("first GLB chunk is not JSON");
    if (jsonLength == 0 || 20 + jsonLength > c.length)
        fail("GLB JSON chunk runs past the end of the file");
    c.jsonText.assign(d + 20, static_cast<std::size_t>(jsonLength));
    // The binary chunk starts after the JSON rounded up to four bytes: a 13-byte JSON gives
    // binStart 20 + 16 = 36.
    const std::uint64_t binStart = 20 + ((jsonLength + 3) & ~std::uint64_t(3));
    // The binary chunk is optional: if fewer than 8 bytes remain, or the next tag is not chunkBin,
    // binLength stays 0 and any buffer data is refused later in precheckJson.
    if (binStart + 8 <= c.length) {
        const std::uint64_t binLength = readU32(d + binStart);
        if (readU32(d + binStart + 4) == chunkBin) {
            if (binStart + 8 + binLength > c.length)
                fail("GLB binary chunk runs past the end of the file");
            // Reached only when a binary chunk follows: the JSON length itself must then be a
            // multiple of four, so the 13-byte example (binStart 36, but 20 + 13 = 33) is refused.
            if (binStart != 20 + jsonLength)
                fail("GLB JSON chunk is not padded to four bytes");
            c.binLength = static_cast<std::uint32_t>(binLength);
        }
    }
    return c;
}

// Gives `fallback` only when the key is absent; a present value that is negative, fractional or
// not a number fails instead. For example, -1 fails, and so does 3.0, which is parsed as a float.
std::uint64_t jsonUInt(const json& o, const char* key, std::uint64_t fallback)
{
    auto it = o.find(key);
    if (it == o.end())
        return fallback;
    if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<std::int64_t>() >= 0))
        fail(std::string("\"") + key + "\" is not a non-negative integer");
    return it->get<std::uint64_t>();
}

// Returns a static empty array when the key is absent, so callers can loop without checking; a
// present value that is not an array fails. The reference points into `root` or at the static, so
// it lives as long as `root`.
const json& jsonArray(const json& root, const char* key)
{
    static const json empty = json::array();
    auto it = root.find(key);
    if (it == root.end())
        return empty;
    if (!it->is_array())
        fail(std::string("\"") + key + "\" is not an array");
    return *it;
}

// A non-negative integer under `key` of `o`, or none (anything else there
// is left for the converter to refuse).
std::optional<std::size_t> indexAt(const json& o, const char* key)
{
    // nlohmann stores non-negative integer literals as unsigned, so only those pass; -1 or 2.5
    // give none.
    if (!o.is_object())
        return std::nullopt;
    auto it = o.find(key);
    if (it == o.end() || !it->is_number_unsigned())
        return std::nullopt;
    return it->get<std::size_t>();
}

// The pictures the model draws: the base colour maps of the materials its
// triangle primitives use. Others (normal, occlusion, emissive maps) are
// never decoded.
std::set<int> drawnImages(const json& root)
{
    const json& materials = jsonArray(root, "materials");
    const json& textures = jsonArray(root, "textures");
    std::set<std::size_t> usedMaterials;
    for (const json& mesh : jsonArray(root, "meshes")) {
        if (!mesh.is_object() || !mesh.contains("primitives") || !mesh["primitives"].is_array())
            continue;
        for (const json& p : mesh["primitives"]) {
            // An absent mode counts as triangles, like mode -1 in Converter::mesh, so the set
            // covers every material that a built primitive can hand to texture().
            const std::optional<std::size_t> mode = indexAt(p, "mode");
            if (mode && *mode != TINYGLTF_MODE_TRIANGLES && *mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
                *mode != TINYGLTF_MODE_TRIANGLE_FAN)
                continue;
            if (const std::optional<std::size_t> m = indexAt(p, "material"))
                usedMaterials.insert(*m);
        }
    }
    std::set<int> images;
    // A missing or out-of-range step from material to pbrMetallicRoughness to baseColorTexture to
    // texture to source just skips that material here; a bad material, texture or source index is
    // refused by Converter when it builds the material.
    for (const std::size_t m : usedMaterials) {
        if (m >= materials.size() || !materials[m].is_object())
            continue;
        const auto pbr = materials[m].find("pbrMetallicRoughness");
        if (pbr == materials[m].end() || !pbr->is_object())
            continue;
        const auto base = pbr->find("baseColorTexture");
        const std::optional<std::size_t> t = base == pbr->end() ? std::nullopt : indexAt(*base, "index");
        if (!t || *t >= textures.size())
            continue;
        // Sources are kept as int to match the image index the parser hands to decodeImage; values
        // at or above INT_MAX are dropped.
        if (const std::optional<std::size_t> source = indexAt(textures[*t], "source");
            source && *source < static_cast<std::size_t>(std::numeric_limits<int>::max()))
            images.insert(static_cast<int>(*source));
    }
    return images;
}

// Looks at the JSON before the glTF parser does: nesting depth, external
// files, and the byte ranges of embedded pictures, which the parser hands on
// without checking them. Gives the pictures the model draws.
std::set<int> precheckJson(const Container& c, const GlbImportLimits& limits)
{
    json root;
    try {
        const int maxDepth = limits.maxJsonDepth;
        // The callback sees the depth of every parse event and throws once it passes maxJsonDepth,
        // so a deeply nested document is refused while it is being parsed.
        root = json::parse(c.jsonText, [maxDepth](int depth, json::parse_event_t, json&) {
            if (depth > maxDepth)
                throw GlbImportError("the model's JSON is nested too deeply");
            return true;
        });
    } catch (const GlbImportError&) {
        throw;
    } catch (const std::exception& e) {
        fail(std::string("the model's JSON is invalid: ") + e.what());
    }
    if (!root.is_object())
        fail("the model's JSON is not an object");

    // KHR_materials_unlit is the one required extension accepted, and Converter::material reads
    // it; any other entry, or a non-string one, refuses the model.
    for (const json& ext : jsonArray(root, "extensionsRequired")) {
        if (!ext.is_string() || ext.get<std::string>() != "KHR_materials_unlit")
            fail("the model needs an unsupported extension: " + ext.dump());
    }
    const json& buffers = jsonArray(root, "buffers");
    std::vector<std::uint64_t> bufferLengths;
    // A uri fails first, then any buffer past index 0, so only buffer 0 without a uri survives;
    // its byteLength (0 when absent) must fit the binary chunk, and bufferLengths ends with at
    // most one entry.
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        const json& b = buffers[i];
        if (!b.is_object())
            fail("buffer " + std::to_string(i) + " is not an object");
        if (b.contains("uri"))
            fail("buffer " + std::to_string(i) + " refers to data outside the file; such models are refused");
        if (i != 0)
            fail("only the GLB's own binary chunk may hold buffer data");
        const std::uint64_t len = jsonUInt(b, "byteLength", 0);
        if (len > c.binLength)
            fail("buffer 0 is longer than the GLB binary chunk");
        bufferLengths.push_back(len);
    }
    const json& views = jsonArray(root, "bufferViews");
    const json& images = jsonArray(root, "images");
    // Pictures may carry only a data: URI; any other uri, or one that is not a string, is refused.
    for (std::size_t i = 0; i < images.size(); ++i) {
        const json& img = images[i];
        if (!img.is_object())
            fail("image " + std::to_string(i) + " is not an object");
        if (auto uri = img.find("uri"); uri != img.end()) {
            if (!uri->is_string() || uri->get<std::string>().rfind("data:", 0) != 0)
                fail("image " + std::to_string(i) + " refers to a file outside the model; such models are refused");
        }
        // The view's offset and length must lie within its buffer, and the subtraction keeps the
        // sum from overflowing. For example, a 100-byte buffer with byteOffset 90 allows a
        // byteLength of up to 10.
        if (img.contains("bufferView")) {
            const std::uint64_t v = jsonUInt(img, "bufferView", 0);
            if (v >= views.size() || !views[v].is_object())
                fail("image " + std::to_string(i) + " names a missing buffer view");
            const json& view = views[v];
            // A missing buffer index falls back to the largest value, which is always out of range
            // and so fails as a missing buffer.
            const std::uint64_t b = jsonUInt(view, "buffer", ~std::uint64_t(0));
            if (b >= bufferLengths.size())
                fail("buffer view " + std::to_string(v) + " names a missing buffer");
            const std::uint64_t off = jsonUInt(view, "byteOffset", 0);
            const std::uint64_t len = jsonUInt(view, "byteLength", 0);
            if (off > bufferLengths[b] || len > bufferLengths[b] - off)
                fail("buffer view " + std::to_string(v) + " runs past its buffer");
        }
    }
    // Only the listed node count is capped here; Converter later caps the count drawn, where a
    // node reached through a repeated scene root counts again.
    if (jsonArray(root, "nodes").size() > static_cast<std::size_t>(limits.maxNodes))
        fail("the model has more than " + std::to_string(limits.maxNodes) + " nodes");
    return drawnImages(root);
}

// Pictures that several models carry (the built-in targets and their face
// cards carry the same few), decoded once and drawn from one texture for as
// long as any model holds them, known by a digest of their encoded bytes.
class SharedPictures {
public:
    // A single process-wide table, created on first use; each public member locks m_mutex before
    // touching m_entries.
    static SharedPictures& instance()
    {
        static SharedPictures pictures;
        return pictures;
    }

    // The picture decoded from bytes of `digest`, when a model still holds it.
    QImage decoded(const QByteArray& digest)
    {
        // Returns the image of the first texture under this digest that is still alive, whatever
        // its wraps. It returns a null image when the digest is unknown or all its textures are
        // gone, and constFind keeps the lookup from adding an entry.
        const QMutexLocker lock(&m_mutex);
        const auto entry = m_entries.constFind(digest);
        if (entry == m_entries.constEnd())
            return {};
        for (const std::weak_ptr<const Texture>& kept : entry->textures)
            if (const std::shared_ptr<const Texture> texture = kept.lock())
                return texture->image();
        return {};
    }

    // The texture of `image` (decoded from bytes of `digest`) with these
    // wraps: the one a model still holds, or a new one.
    std::shared_ptr<const Texture> texture(const QByteArray& digest, const QImage& image, Texture::Wrap wrapS,
        Texture::Wrap wrapT)
    {
        const QMutexLocker lock(&m_mutex);
        // operator[] adds an empty entry for a new digest. Slots are indexed wrapS * 3 + wrapT, so
        // wraps whose underlying values are 1 and 2 use slot 5; if the texture there is still
        // alive it is returned, and `image` is not used.
        std::weak_ptr<const Texture>& kept = m_entries[digest].textures[std::size_t(wrapS) * 3 + std::size_t(wrapT)];
        if (std::shared_ptr<const Texture> texture = kept.lock())
            return texture;
        // The entry keeps only a weak reference, so the slot expires once the last model holding
        // this texture drops it.
        auto texture = std::make_shared<const Texture>(image, wrapS, wrapT);
        kept = texture;
        // The sweep runs after the slot is filled, so the entry just added, which `texture` holds,
        // is kept; stale entries are dropped only when a new texture is made.
        forgetUnheld();
        return texture;
    }

private:
    struct Entry {
        // By wrap across, then along (Texture::Wrap's three values each).
        std::array<std::weak_ptr<const Texture>, 9> textures;
    };

    // Erases each entry whose nine slots have all expired; erase returns the next iterator, so the
    // loop neither skips nor revisits entries.
    void forgetUnheld()
    {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            const bool held = std::any_of(it->textures.cbegin(), it->textures.cend(),
                [](const std::weak_ptr<const Texture>& t) { return !t.expired(); });
            it = held ? std::next(it) : m_entries.erase(it);
        }
    }

    QMutex m_mutex;
    QHash<QByteArray, Entry> m_entries;
};

// Shared by importGlb, the parser's image callback and Converter. decodeImage fills images and
// digests for the pictures in `drawn` and adds their pixels to `pixels`, and Converter::texture
// reads them by image index. `limits` must be set before parsing.
struct ImageSink {
    const GlbImportLimits* limits = nullptr;
    // Only these are decoded; the parser skips the others unread.
    std::set<int> drawn;
    std::map<int, QImage> images;
    // The digest of each decoded picture's encoded bytes.
    std::map<int, QByteArray> digests;
    // Running total of width × height over this import's pictures, checked against
    // maxTexturePixels after each one.
    std::int64_t pixels = 0;
};

// The parser's image callback, called with each picture's index and encoded bytes; returning false
// with text in `err` makes the load fail. It fills only the size fields of the parser's image and
// keeps the pixels in the sink, and a skipped picture returns true with nothing filled.
bool decodeImage(tinygltf::Image* image, const int index, std::string* err, std::string*, int, int,
                 const unsigned char* bytes, int size, void* user)
{
    auto* sink = static_cast<ImageSink*>(user);
    if (!sink->drawn.contains(index))
        return true;
    if (size <= 0 || !bytes) {
        *err += "image " + std::to_string(index) + " is empty";
        return false;
    }
    // fromRawData wraps the parser's bytes without copying, so `data` is valid only during this
    // call; what is kept from it, the digest and the decoded image, is held separately.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), size);
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    // Recorded for every picture that gets this far, whether reused or freshly decoded, because
    // Converter::texture looks the digest up with at().
    sink->digests[index] = digest;
    const int side = sink->limits->maxTextureSide;
    if (const QImage known = SharedPictures::instance().decoded(digest); !known.isNull()) {
        // Bytes decoded before, perhaps under other caps: held to this
        // import's.
        if (known.width() > side || known.height() > side) {
            *err += "image " + std::to_string(index) + " is larger than " + std::to_string(side) + " pixels a side";
            return false;
        }
        // Reused pictures still count toward this import's pixel total: two reused 1024×1024
        // pictures add 2,097,152.
        sink->pixels += std::int64_t(known.width()) * known.height();
        if (sink->pixels > sink->limits->maxTexturePixels) {
            *err += "the model's pictures hold too many pixels";
            return false;
        }
        image->width = known.width();
        image->height = known.height();
        // component 4 and bits 8 describe the four 8-bit channels of the picture kept in the sink;
        // the parser's own pixel vector is not filled here.
        image->component = 4;
        image->bits = 8;
        sink->images[index] = known;
        return true;
    }
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // No format is set on the reader, so QImageReader judges the format from the bytes themselves;
    // only PNG and JPEG pass.
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg" && format != "jpg") {
        *err += "image " + std::to_string(index) + " is neither PNG nor JPEG";
        return false;
    }
    // size() reads only the header, so an oversized picture is refused, and the pixel total
    // charged, before any pixel is decoded. With maxTextureSide 4096, for example, a 4097×16
    // picture fails here.
    const QSize s = reader.size();
    if (!s.isValid() || s.width() > side || s.height() > side) {
        *err += "image " + std::to_string(index) + " is larger than " + std::to_string(side) + " pixels a side";
        return false;
    }
    sink->pixels += std::int64_t(s.width()) * s.height();
    if (sink->pixels > sink->limits->maxTexturePixels) {
        *err += "the model's pictures hold too many pixels";
        return false;
    }
    QImage decoded;
    // The decoded size must equal the header's, so the pixel total charged above stays correct.
    if (!reader.read(&decoded) || decoded.isNull() || decoded.size() != s) {
        *err += "image " + std::to_string(index) + " could not be decoded: " + reader.errorString().toStdString();
        return false;
    }
    image->width = decoded.width();
    image->height = decoded.height();
    image->component = 4;
    image->bits = 8;
    // Converted to RGBA8888 so that the freshly decoded picture has the four 8-bit channels the
    // size fields above claim.
    sink->images[index] = decoded.convertToFormat(QImage::Format_RGBA8888);
    return true;
}

// File callbacks for the parser: no file exists, paths are kept as given, and every read or write
// fails with a message.
bool noFileExists(const std::string&, void*)
{
    return false;
}
std::string keepPath(const std::string& p, void*)
{
    return p;
}
bool refuseRead(std::vector<unsigned char>*, std::string* err, const std::string& path, void*)
{
    if (err)
        *err += "refused to read the external file \"" + path + "\"";
    return false;
}
bool refuseWrite(std::string* err, const std::string&, const std::vector<unsigned char>&, void*)
{
    if (err)
        *err += "writing files is not allowed";
    return false;
}

// Bytes per component for each glTF component type, or 0 for an unknown type, which accessorView
// refuses.
int componentSize(int type)
{
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return 2;
    case TINYGLTF_COMPONENT_TYPE_INT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        return 4;
    default:
        return 0;
    }
}

// Components per element for SCALAR to VEC4; matrix and unknown types give 0, which accessorView
// refuses.
int componentCount(int type)
{
    switch (type) {
    case TINYGLTF_TYPE_SCALAR:
        return 1;
    case TINYGLTF_TYPE_VEC2:
        return 2;
    case TINYGLTF_TYPE_VEC3:
        return 3;
    case TINYGLTF_TYPE_VEC4:
        return 4;
    default:
        return 0;
    }
}

// Builds the SceneNode tree in one convert() call after checkNodeTree and checkDrawnSize have
// vetted the whole structure. Meshes, materials and textures are cached by glTF index, so nodes or
// primitives naming the same one share the built object. m_vertexTotal and m_indexTotal cap what
// is built across all primitives. The model, sink and limits are held by reference and must
// outlive the converter.
class Converter {
public:
    Converter(const tinygltf::Model& model, const ImageSink& images, const GlbImportLimits& limits)
        : m_model(model), m_images(images), m_limits(limits)
    {
    }

    std::shared_ptr<SceneNode> convert()
    {
        checkNodeTree();
        std::vector<int> roots;
        QString sceneName;
        if (!m_model.scenes.empty()) {
            // A negative or out-of-range default scene falls back to scene 0.
            int s = m_model.defaultScene;
            if (s < 0 || s >= int(m_model.scenes.size()))
                s = 0;
            roots = m_model.scenes[s].nodes;
            sceneName = QString::fromStdString(m_model.scenes[s].name);
        } else {
            // With no scenes, every node without a parent is a root.
            for (int i = 0; i < int(m_model.nodes.size()); ++i) {
                if (m_parent[i] < 0)
                    roots.push_back(i);
            }
        }
        // A scene root must be a real node with no parent. Because checkNodeTree gives each node
        // at most one parent, the nodes of a cycle all have their parents inside it and cannot be
        // reached from a root, so the recursion below ends.
        for (int r : roots) {
            if (r < 0 || r >= int(m_model.nodes.size()))
                fail("the scene names a missing node");
            if (m_parent[r] >= 0)
                fail("scene root node " + std::to_string(r) + " has a parent");
        }
        // Counting runs before any node is built, so an over-large model fails before its scene is
        // allocated.
        checkDrawnSize(roots);
        auto root = SceneNode::create(sceneName);
        // A root listed twice is built twice, as separate SceneNodes that share meshes.
        for (int r : roots)
            root->addChild(convertNode(r, 1));
        return root;
    }

private:
    // What the subtree of one node draws.
    struct Drawn {
        std::uint64_t nodes = 0;
        std::uint64_t triangles = 0;
    };

    // Refuses, before anything is built, a model that draws more nodes or
    // triangles than the caps allow: each listing of a scene root builds its
    // subtree again, and each node draws its mesh.
    void checkDrawnSize(const std::vector<int>& roots)
    {
        // m_drawn memoises each node's subtree counts, so a subtree reached from a repeated root
        // is counted without walking it again.
        m_drawn.assign(m_model.nodes.size(), std::nullopt);
        Drawn total;
        // For example, a root with one 1000-triangle mesh that the scene lists three times counts
        // 3 nodes and 3000 triangles.
        for (int r : roots) {
            const Drawn d = drawnBy(r, 1);
            total.nodes = saturatingSum(total.nodes, d.nodes);
            total.triangles = saturatingSum(total.triangles, d.triangles);
        }
        if (total.nodes > std::uint64_t(m_limits.maxNodes))
            fail("the model draws " + std::to_string(total.nodes) + " nodes (a node listed again counts again), more than " +
                 std::to_string(m_limits.maxNodes));
        if (total.triangles > std::uint64_t(m_limits.maxDrawnTriangles))
            fail("the model draws " + std::to_string(total.triangles) +
                 " triangles (a mesh counts for every node that draws it), more than " +
                 std::to_string(m_limits.maxDrawnTriangles));
    }

    static std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b)
    {
        // Clamps at the largest uint64 instead of wrapping round, so a huge count still exceeds
        // the caps.
        return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
    }

    Drawn drawnBy(int index, int depth)
    {
        // Depth starts at 1 at a scene root, as in convertNode, so both refuse the same nesting.
        if (depth > m_limits.maxNodeDepth)
            fail("the model's nodes are nested too deeply");
        if (const std::optional<Drawn>& known = m_drawn[std::size_t(index)])
            return *known;
        const tinygltf::Node& n = m_model.nodes[std::size_t(index)];
        // The node itself counts one; a mesh index out of range adds no triangles here and is
        // refused by convertNode.
        Drawn d{1, 0};
        if (n.mesh >= 0 && n.mesh < int(m_model.meshes.size()))
            d.triangles = meshTriangles(n.mesh);
        for (int c : n.children) {
            const Drawn child = drawnBy(c, depth + 1);
            d.nodes = saturatingSum(d.nodes, child.nodes);
            d.triangles = saturatingSum(d.triangles, child.triangles);
        }
        m_drawn[std::size_t(index)] = d;
        return d;
    }

    // The triangles a mesh draws, from its accessors' counts alone (the
    // accessors themselves are checked when the mesh is built).
    std::uint64_t meshTriangles(int index) const
    {
        std::uint64_t total = 0;
        for (const tinygltf::Primitive& p : m_model.meshes[std::size_t(index)].primitives) {
            // The count comes from the index accessor, or from the positions when there is none; a
            // primitive with neither, or with an accessor index out of range, adds nothing here.
            int counted = p.indices;
            if (counted < 0) {
                const auto it = p.attributes.find("POSITION");
                counted = it == p.attributes.end() ? -1 : it->second;
            }
            if (counted < 0 || counted >= int(m_model.accessors.size()))
                continue;
            const std::uint64_t n = m_model.accessors[std::size_t(counted)].count;
            std::uint64_t triangles = 0;
            // Mode -1 is taken as triangles, as in mesh(): 9 indices give 3 triangles, while a
            // strip or fan of 9 gives 7; other modes count none.
            if (p.mode == TINYGLTF_MODE_TRIANGLES || p.mode == -1)
                triangles = n / 3;
            else if (p.mode == TINYGLTF_MODE_TRIANGLE_STRIP || p.mode == TINYGLTF_MODE_TRIANGLE_FAN)
                triangles = n >= 2 ? n - 2 : 0;
            total = saturatingSum(total, triangles);
        }
        return total;
    }

    void checkNodeTree()
    {
        // Records each node's parent, refusing a child index out of range, a node that is its own
        // child, and a node listed under two parents or twice under one.
        m_parent.assign(m_model.nodes.size(), -1);
        for (int i = 0; i < int(m_model.nodes.size()); ++i) {
            for (int c : m_model.nodes[i].children) {
                if (c < 0 || c >= int(m_model.nodes.size()))
                    fail("node " + std::to_string(i) + " names a missing child");
                if (c == i || m_parent[c] >= 0)
                    fail("node " + std::to_string(c) + " has more than one parent");
                m_parent[c] = i;
            }
        }
    }

    // The node's local matrix: `matrix` as given when present, otherwise translation × rotation ×
    // scale, each part optional and left as identity when absent; value_ptr fills the 16 numbers
    // in glm's column-major order.
    static glm::mat4 nodeTransform(const tinygltf::Node& n)
    {
        // Finite as the float the transform is kept in: 1e308 is a finite
        // double and an infinite float.
        auto finite = [](const std::vector<double>& v) {
            for (double x : v) {
                if (!std::isfinite(static_cast<float>(x)))
                    fail("a node transform is not finite");
            }
        };
        if (!n.matrix.empty()) {
            if (n.matrix.size() != 16)
                fail("a node matrix does not have 16 numbers");
            finite(n.matrix);
            glm::mat4 m;
            for (int i = 0; i < 16; ++i)
                glm::value_ptr(m)[i] = static_cast<float>(n.matrix[i]);
            return m;
        }
        glm::mat4 m(1.0f);
        if (!n.translation.empty()) {
            if (n.translation.size() != 3)
                fail("a node translation does not have 3 numbers");
            finite(n.translation);
            m = glm::translate(m, glm::vec3(n.translation[0], n.translation[1], n.translation[2]));
        }
        if (!n.rotation.empty()) {
            if (n.rotation.size() != 4)
                fail("a node rotation does not have 4 numbers");
            finite(n.rotation);
            // Normalised in double: the length of a large float quaternion
            // would overflow.
            const glm::dquat dq(n.rotation[3], n.rotation[0], n.rotation[1], n.rotation[2]);
            const double length = glm::length(dq);
            // A zero-length or overflowing quaternion leaves the rotation out rather than dividing
            // by zero or infinity.
            if (length > 0.0 && std::isfinite(length))
                m = m * glm::mat4_cast(glm::quat(dq / length));
        }
        if (!n.scale.empty()) {
            if (n.scale.size() != 3)
                fail("a node scale does not have 3 numbers");
            finite(n.scale);
            m = glm::scale(m, glm::vec3(n.scale[0], n.scale[1], n.scale[2]));
        }
        return m;
    }

    // Builds a fresh SceneNode for each visit and recurses into the children; the mesh comes from
    // the cache in mesh(), so nodes naming the same mesh share one Mesh.
    std::shared_ptr<SceneNode> convertNode(int index, int depth)
    {
        if (depth > m_limits.maxNodeDepth)
            fail("the model's nodes are nested too deeply");
        const tinygltf::Node& n = m_model.nodes[index];
        auto node = SceneNode::create(QString::fromStdString(n.name));
        node->setLocalTransform(nodeTransform(n));
        if (n.mesh >= 0) {
            if (n.mesh >= int(m_model.meshes.size()))
                fail("node " + std::to_string(index) + " names a missing mesh");
            node->setMesh(mesh(n.mesh));
        }
        for (int c : n.children)
            node->addChild(convertNode(c, depth + 1));
        return node;
    }

    // Built once per mesh index and cached; the primitives keep the mesh's order, minus any
    // primitive whose mode is not a triangle mode, with mode -1 taken as triangles.
    std::shared_ptr<Mesh> mesh(int index)
    {
        if (auto it = m_meshes.find(index); it != m_meshes.end())
            return it->second;
        auto mesh = std::make_shared<Mesh>();
        const tinygltf::Mesh& m = m_model.meshes[index];
        for (const tinygltf::Primitive& p : m.primitives) {
            if (p.mode != TINYGLTF_MODE_TRIANGLES && p.mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
                p.mode != TINYGLTF_MODE_TRIANGLE_FAN && p.mode != -1)
                continue; // points and lines have no place in a prop model
            mesh->primitives.push_back(primitive(p));
        }
        m_meshes[index] = mesh;
        return mesh;
    }

    // The checked byte layout of an accessor.
    struct View {
        // Element i, component c lies at data + i * stride + c * component size.
        const unsigned char* data = nullptr; // null: all zeros (no buffer view)
        std::size_t stride = 0;
        std::size_t count = 0;
        int componentType = 0;
        int components = 0;
        bool normalized = false;
    };

    // Checks an accessor against its view and buffer before anything reads it. Sparse accessors
    // and unknown types fail, and an accessor with no buffer view gives a View with null data,
    // which reads as zeros.
    View accessorView(int index, const char* what)
    {
        if (index < 0 || index >= int(m_model.accessors.size()))
            fail(std::string(what) + " names a missing accessor");
        const tinygltf::Accessor& a = m_model.accessors[index];
        if (a.sparse.isSparse)
            fail(std::string(what) + " uses a sparse accessor, which is not supported");
        View v;
        v.componentType = a.componentType;
        v.components = componentCount(a.type);
        v.normalized = a.normalized;
        v.count = a.count;
        const int csize = componentSize(a.componentType);
        if (csize == 0 || v.components == 0)
            fail(std::string(what) + " has an unsupported accessor type");
        const std::uint64_t elementSize = std::uint64_t(csize) * v.components;
        if (a.bufferView < 0)
            return v;
        if (a.bufferView >= int(m_model.bufferViews.size()))
            fail(std::string(what) + " names a missing buffer view");
        const tinygltf::BufferView& bv = m_model.bufferViews[a.bufferView];
        if (bv.buffer < 0 || bv.buffer >= int(m_model.buffers.size()))
            fail(std::string(what) + " names a missing buffer");
        const std::vector<unsigned char>& buf = m_model.buffers[bv.buffer].data;
        // A stride of 0 means tightly packed; otherwise it must hold one element and stay within
        // 252 bytes.
        const std::uint64_t stride = bv.byteStride ? bv.byteStride : elementSize;
        if (stride < elementSize || stride > 252)
            fail(std::string(what) + " has an invalid byte stride");
        // Written as a subtraction so that offset plus length cannot overflow.
        if (bv.byteOffset > buf.size() || bv.byteLength > buf.size() - bv.byteOffset)
            fail(std::string(what) + ": buffer view runs past its buffer");
        if (v.count > 0) {
            // The byte just past the last element: byteOffset 0, stride 12, count 10 and 12-byte
            // elements give 108 + 12 = 120, which must not exceed the view's byteLength. Any count
            // for which this product could wrap is above the 2^32 cap checked next, so it is
            // refused.
            const std::uint64_t last = std::uint64_t(a.byteOffset) + stride * (std::uint64_t(v.count) - 1) + elementSize;
            if (std::uint64_t(v.count) > (std::uint64_t(1) << 32) || a.byteOffset > bv.byteLength ||
                last > bv.byteLength)
                fail(std::string(what) + ": accessor runs past its buffer view");
        }
        v.data = buf.data() + bv.byteOffset + a.byteOffset;
        v.stride = stride;
        return v;
    }

    // Normalised unsigned bytes and shorts are scaled to 0..1 (255 becomes 1.0); missing data and
    // other types read 0. readVectors passes only float or normalised types.
    static float component(const View& v, std::size_t i, int c)
    {
        if (!v.data)
            return 0.0f;
        const unsigned char* p = v.data + i * v.stride + c * componentSize(v.componentType);
        switch (v.componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: {
            float f;
            std::memcpy(&f, p, 4);
            return f;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return v.normalized ? *p / 255.0f : float(*p);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            std::uint16_t s;
            std::memcpy(&s, p, 2);
            return v.normalized ? s / 65535.0f : float(s);
        }
        default:
            return 0.0f;
        }
    }

    // Accepts only the listed component counts, and only float, or normalised unsigned bytes and
    // shorts when allowNormalizedInts is set. Elements start as all 1.0, so a 3-component colour
    // gets alpha 1; components beyond N are ignored, and any non-finite value fails.
    template <int N>
    std::vector<glm::vec<N, float>> readVectors(int accessor, const char* what, bool allowNormalizedInts,
                                                std::initializer_list<int> componentCounts)
    {
        const View v = accessorView(accessor, what);
        if (std::find(componentCounts.begin(), componentCounts.end(), v.components) == componentCounts.end())
            fail(std::string(what) + " has the wrong number of components");
        const bool isFloat = v.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT;
        const bool isNormInt = v.normalized && (v.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                                                v.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
        if (!isFloat && !(allowNormalizedInts && isNormInt))
            fail(std::string(what) + " has an unsupported component type");
        std::vector<glm::vec<N, float>> out(v.count, glm::vec<N, float>(1.0f));
        for (std::size_t i = 0; i < v.count; ++i) {
            for (int c = 0; c < std::min(N, v.components); ++c) {
                const float f = component(v, i, c);
                if (!std::isfinite(f))
                    fail(std::string(what) + " holds a number that is not finite");
                out[i][c] = f;
            }
        }
        return out;
    }

    std::vector<std::uint32_t> readIndices(int accessor, std::size_t vertexCount)
    {
        const View v = accessorView(accessor, "primitive indices");
        if (v.components != 1)
            fail("primitive indices are not scalars");
        // The cap is checked by subtraction so the running total cannot overflow; m_indexTotal
        // counts across every primitive of the model.
        if (std::int64_t(v.count) > m_limits.maxIndices - m_indexTotal)
            fail("the model has more than " + std::to_string(m_limits.maxIndices) + " indices");
        m_indexTotal += std::int64_t(v.count);
        std::vector<std::uint32_t> out(v.count);
        for (std::size_t i = 0; i < v.count; ++i) {
            std::uint32_t idx = 0;
            // An index accessor without a buffer view gives all zeros.
            if (v.data) {
                const unsigned char* p = v.data + i * v.stride;
                switch (v.componentType) {
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                    idx = *p;
                    break;
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                    std::uint16_t s;
                    std::memcpy(&s, p, 2);
                    idx = s;
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
                    std::memcpy(&idx, p, 4);
                    break;
                default:
                    fail("primitive indices have an unsupported component type");
                }
            }
            // Every index must name an existing vertex, so later reads such as positions[idx] stay
            // in range.
            if (idx >= vertexCount)
                fail("an index names vertex " + std::to_string(idx) + " of " + std::to_string(vertexCount));
            out[i] = idx;
        }
        return out;
    }

    // Turns a triangle list, strip or fan into a plain list. A list drops a trailing partial
    // triangle (7 indices keep 6). A strip swaps the first two indices of every odd triangle so
    // all face one way, so 0,1,2,3 gives (0,1,2) and (2,1,3). A fan pivots on the first index, so
    // 0,1,2,3 gives (0,1,2) and (0,2,3).
    static std::vector<std::uint32_t> toTriangleList(std::vector<std::uint32_t> in, int mode)
    {
        if (mode == TINYGLTF_MODE_TRIANGLES || mode == -1) {
            in.resize(in.size() - in.size() % 3);
            return in;
        }
        std::vector<std::uint32_t> out;
        for (std::size_t i = 2; i < in.size(); ++i) {
            if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
                if (i % 2 == 0)
                    out.insert(out.end(), {in[i - 2], in[i - 1], in[i]});
                else
                    out.insert(out.end(), {in[i - 1], in[i - 2], in[i]});
            } else {
                out.insert(out.end(), {in[0], in[i - 1], in[i]});
            }
        }
        return out;
    }

    // Builds one MeshPrimitive from the required positions and the optional normals, first UVs and
    // first colours, each as long as the positions. Indices are read, or made as 0..n-1, then
    // turned into a triangle list and flattened when there are no normals.
    MeshPrimitive primitive(const tinygltf::Primitive& p)
    {
        auto attr = [&p](const char* name) {
            auto it = p.attributes.find(name);
            return it == p.attributes.end() ? -1 : it->second;
        };
        const int posIndex = attr("POSITION");
        if (posIndex < 0)
            fail("a primitive has no positions");
        const View posView = accessorView(posIndex, "positions");
        // The vertex cap is checked from the accessor count before any position is read.
        if (std::int64_t(posView.count) > m_limits.maxVertices - m_vertexTotal)
            fail("the model has more than " + std::to_string(m_limits.maxVertices) + " vertices");
        m_vertexTotal += std::int64_t(posView.count);

        std::vector<glm::vec3> positions = readVectors<3>(posIndex, "positions", false, {3});
        std::vector<glm::vec3> normals;
        if (const int a = attr("NORMAL"); a >= 0) {
            normals = readVectors<3>(a, "normals", false, {3});
            if (normals.size() != positions.size())
                fail("normal count differs from position count");
        }
        std::vector<glm::vec2> uvs;
        if (const int a = attr("TEXCOORD_0"); a >= 0) {
            uvs = readVectors<2>(a, "texture coordinates", true, {2});
            if (uvs.size() != positions.size())
                fail("texture coordinate count differs from position count");
        }
        std::vector<glm::vec4> colors;
        if (const int a = attr("COLOR_0"); a >= 0) {
            colors = readVectors<4>(a, "colours", true, {3, 4});
            if (colors.size() != positions.size())
                fail("colour count differs from position count");
        }
        std::vector<std::uint32_t> indices;
        if (p.indices >= 0) {
            indices = readIndices(p.indices, positions.size());
        } else {
            indices.resize(positions.size());
            for (std::size_t i = 0; i < indices.size(); ++i)
                indices[i] = std::uint32_t(i);
        }
        indices = toTriangleList(std::move(indices), p.mode);
        if (normals.empty()) {
            // Each triangle gets vertices of its own: they count as built.
            const std::int64_t extra = std::int64_t(indices.size()) - std::int64_t(positions.size());
            if (extra > m_limits.maxVertices - m_vertexTotal)
                fail("the model has more than " + std::to_string(m_limits.maxVertices) +
                     " vertices (a primitive without normals has three for every triangle)");
            m_vertexTotal += std::max<std::int64_t>(extra, 0);
            flatten(positions, uvs, colors, indices, normals);
        }

        MeshPrimitive out;
        out.geometry = std::make_shared<const Geometry>(std::move(positions), std::move(normals), std::move(uvs),
                                                        std::move(colors), std::move(indices));
        // material(-1) gives a default material, which is cached like any other.
        out.material = material(p.material);
        return out;
    }

    // Gives each triangle its own vertices and face normal, as glTF asks for
    // primitives without normals.
    static void flatten(std::vector<glm::vec3>& positions, std::vector<glm::vec2>& uvs, std::vector<glm::vec4>& colors,
                        std::vector<std::uint32_t>& indices, std::vector<glm::vec3>& normals)
    {
        // Each face normal is the normalised cross product of (b − a) and (d − a), pointing toward
        // the side from which the triangle winds counter-clockwise; a degenerate triangle gets +Y.
        // UVs and colours are copied only when present, so empty ones stay empty.
        std::vector<glm::vec3> p;
        std::vector<glm::vec2> t;
        std::vector<glm::vec4> c;
        p.reserve(indices.size());
        normals.clear();
        normals.reserve(indices.size());
        for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
            const glm::vec3 a = positions[indices[i]], b = positions[indices[i + 1]], d = positions[indices[i + 2]];
            glm::vec3 n = glm::cross(b - a, d - a);
            const float len = glm::length(n);
            n = len > 0.0f ? n / len : glm::vec3(0, 1, 0);
            for (int k = 0; k < 3; ++k) {
                p.push_back(positions[indices[i + k]]);
                normals.push_back(n);
                if (!uvs.empty())
                    t.push_back(uvs[indices[i + k]]);
                if (!colors.empty())
                    c.push_back(colors[indices[i + k]]);
            }
        }
        positions = std::move(p);
        uvs = std::move(t);
        colors = std::move(c);
        // The new vertices are in triangle order, so the indices simply become 0, 1, 2 and onward.
        indices.resize(positions.size());
        for (std::size_t i = 0; i < indices.size(); ++i)
            indices[i] = std::uint32_t(i);
    }

    // Clamp and mirrored repeat map across; any other value gives repeat.
    static Texture::Wrap wrapOf(int mode)
    {
        switch (mode) {
        case TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE:
            return Texture::Wrap::clampToEdge;
        case TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT:
            return Texture::Wrap::mirroredRepeat;
        default:
            return Texture::Wrap::repeat;
        }
    }

    // Returns null for no texture (-1); otherwise the texture is built once per glTF texture index
    // and cached. The sampler's wraps pick the SharedPictures slot, so models using the same
    // picture bytes and wraps share one Texture.
    std::shared_ptr<const Texture> texture(int index)
    {
        if (index < 0)
            return nullptr;
        if (index >= int(m_model.textures.size()))
            fail("a material names a missing texture");
        if (auto it = m_textures.find(index); it != m_textures.end())
            return it->second;
        const tinygltf::Texture& t = m_model.textures[index];
        if (t.source < 0 || t.source >= int(m_model.images.size()))
            fail("texture " + std::to_string(index) + " names a missing picture");
        // Only pictures in precheckJson's drawn set reach the sink, so a texture whose picture was
        // skipped fails here.
        auto img = m_images.images.find(t.source);
        if (img == m_images.images.end())
            fail("picture " + std::to_string(t.source) + " was not loaded");
        Texture::Wrap ws = Texture::Wrap::repeat, wt = Texture::Wrap::repeat;
        if (t.sampler >= 0) {
            if (t.sampler >= int(m_model.samplers.size()))
                fail("texture " + std::to_string(index) + " names a missing sampler");
            ws = wrapOf(m_model.samplers[t.sampler].wrapS);
            wt = wrapOf(m_model.samplers[t.sampler].wrapT);
        }
        // decodeImage records a picture's digest before storing its image, so at() finds an entry
        // for every picture in images.
        auto tex = SharedPictures::instance().texture(m_images.digests.at(t.source), img->second, ws, wt);
        m_textures[index] = tex;
        return tex;
    }

    // Built once per material index and cached, -1 included. unlit and vertexColorWeight are set
    // here, and the other fields keep Material's defaults. The base colour factor is used only
    // when it has exactly four numbers, each clamped to 0..1. BLEND clears opaque, MASK sets the
    // cutoff (0.5 when it is not finite), and any other alpha mode keeps the defaults.
    std::shared_ptr<Material> material(int index)
    {
        if (auto it = m_materials.find(index); it != m_materials.end())
            return it->second;
        auto mat = std::make_shared<Material>();
        mat->unlit = false;
        mat->vertexColorWeight = 1.0f; // missing vertex colours are white
        if (index >= 0) {
            if (index >= int(m_model.materials.size()))
                fail("a primitive names a missing material");
            const tinygltf::Material& m = m_model.materials[index];
            const auto& f = m.pbrMetallicRoughness.baseColorFactor;
            if (f.size() == 4) {
                for (int i = 0; i < 4; ++i) {
                    if (!std::isfinite(f[i]))
                        fail("a base colour is not finite");
                    mat->baseColor[i] = std::clamp(float(f[i]), 0.0f, 1.0f);
                }
            }
            mat->baseColorTexture = texture(m.pbrMetallicRoughness.baseColorTexture.index);
            mat->twoSided = m.doubleSided;
            mat->unlit = m.extensions.count("KHR_materials_unlit") > 0;
            if (m.alphaMode == "BLEND")
                mat->opaque = false;
            else if (m.alphaMode == "MASK")
                mat->alphaCutoff = std::isfinite(float(m.alphaCutoff)) ? float(m.alphaCutoff) : 0.5f;
        }
        m_materials[index] = mat;
        return mat;
    }

    const tinygltf::Model& m_model;
    const ImageSink& m_images;
    const GlbImportLimits& m_limits;
    // Parent index of each node, -1 for none, filled by checkNodeTree.
    std::vector<int> m_parent;
    // Memoised subtree counts per node, filled by checkDrawnSize.
    std::vector<std::optional<Drawn>> m_drawn;
    std::map<int, std::shared_ptr<Mesh>> m_meshes;
    std::map<int, std::shared_ptr<Material>> m_materials;
    std::map<int, std::shared_ptr<const Texture>> m_textures;
    // Vertices and indices built so far across all primitives, checked against maxVertices and
    // maxIndices.
    std::int64_t m_vertexTotal = 0;
    std::int64_t m_indexTotal = 0;
};

} // namespace

// Runs the container check, the JSON precheck, the parse and the conversion in that order;
// exceptions from the parser and std::invalid_argument from building are rewrapped as
// GlbImportError.
std::shared_ptr<SceneNode> importGlb(const QByteArray& bytes, const GlbImportLimits& limits)
{
    const Container container = readContainer(bytes, limits);
    const std::set<int> drawn = precheckJson(container, limits);

    tinygltf::TinyGLTF loader;
    // These callbacks report that no file exists and refuse every read and write, so no reference
    // in the model can load anything from disk; the final member is the user pointer.
    tinygltf::FsCallbacks fs{&noFileExists, &keepPath, &refuseRead, &refuseWrite, nullptr};
    loader.SetFsCallbacks(fs);
    ImageSink sink;
    sink.limits = &limits;
    sink.drawn = drawn;
    // The sink is handed over as the callback's user pointer; it must outlive both the load and
    // Converter, which reads it by reference.
    loader.SetImageLoader(&decodeImage, &sink);

    tinygltf::Model model;
    std::string err, warn;
    bool ok = false;
    try {
        // container.length is given rather than the array size, so bytes after the declared GLB
        // are never parsed.
        ok = loader.LoadBinaryFromMemory(&model, &err, &warn, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                         container.length, std::string());
    } catch (const std::exception& e) {
        fail(std::string("the model could not be read: ") + e.what());
    }
    if (!ok) {
        // Trailing newlines and spaces are trimmed from the parser's message; warnings in `warn`
        // are dropped.
        while (!err.empty() && (err.back() == '\n' || err.back() == ' '))
            err.pop_back();
        fail("the model could not be read: " + (err.empty() ? std::string("unknown error") : err));
    }
    try {
        // A std::invalid_argument raised while building the scene is reported as an inconsistent
        // model.
        return Converter(model, sink, limits).convert();
    } catch (const std::invalid_argument& e) {
        fail(std::string("the model is inconsistent: ") + e.what());
    }
}

} // namespace vellomar::render
