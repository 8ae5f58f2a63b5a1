/*
 * Implements the Zw registry calls on a registry::Store installed with SetRegistryStore. Opening
 * or creating a key resolves either an absolute \Registry\Machine or \Registry\User name or a name
 * relative to an open key handle, then wraps the resulting registry::Key in a handle object. Value
 * calls find the key again through that handle. String values are held narrow in the store: they
 * are widened to UTF-16 on the way out and narrowed on the way in, while other types pass as raw
 * bytes. Each call loads the store pointer once, and with no store installed every call fails.
 */
#include "platform/kernel/registry.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/internal.h"
#include "platform/registry/registry_store.h"

namespace nvc::kernel {

namespace {

std::atomic<registry::Store*> gStore{nullptr};

struct KeyObject {
    registry::Key key;
};

const internal::ObjectKind kKeyKind{"key",
                                    [](PVOID object) { delete static_cast<KeyObject*>(object); }};

// Store errors that callers can tell apart map to their own statuses; everything else becomes
// STATUS_UNSUCCESSFUL.
NTSTATUS FromError(registry::Error error) {
    switch (error) {
        case ERROR_SUCCESS:
            return STATUS_SUCCESS;
        case ERROR_FILE_NOT_FOUND:
            return STATUS_OBJECT_NAME_NOT_FOUND;
        case ERROR_INVALID_PARAMETER:
            return STATUS_INVALID_PARAMETER;
        case registry::ERROR_KEY_DELETED:
            return STATUS_KEY_DELETED;
        default:
            return STATUS_UNSUCCESSFUL;
    }
}

bool IsString(ULONG type) {
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

bool KeyOfHandle(HANDLE handle, registry::Key& key) {
    const internal::ObjectKind* kind = nullptr;
    PVOID object = internal::LookupHandle(handle, &kind, false);
    // Handles of any other object kind are refused just like unknown ones; the key is copied out
    // by value.
    if (object == nullptr || kind != &kKeyKind) return false;
    key = static_cast<KeyObject*>(object)->key;
    return true;
}

bool StartsWithFolded(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        // Only the text is folded to lower case, so each prefix must already be lower case:
        // "\REGISTRY\Machine" matches "\registry\machine".
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
        if (a != b) return false;
    }
    return true;
}

// The key a name starts from and the path below it.
NTSTATUS Resolve(registry::Store& store, const OBJECT_ATTRIBUTES* attributes, registry::Key& parent,
                 std::string& path) {
    path = attributes->ObjectName != nullptr ? Narrow(View(*attributes->ObjectName)) : "";
    // With a root handle, the whole name is relative to that key and is passed on unchanged.
    if (attributes->RootDirectory != nullptr) {
        if (!KeyOfHandle(attributes->RootDirectory, parent)) return STATUS_INVALID_HANDLE;
        return STATUS_SUCCESS;
    }
    struct Root {
        std::string_view prefix;
        registry::Hive hive;
    };
    for (Root root : {Root{"\\registry\\machine", registry::Hive::LocalMachine},
                      Root{"\\registry\\user", registry::Hive::CurrentUser}}) {
        // The boundary test keeps a name such as "\registry\machinery" from matching the machine
        // prefix.
        if (StartsWithFolded(path, root.prefix) &&
            (path.size() == root.prefix.size() || path[root.prefix.size()] == '\\')) {
            parent = store.Root(root.hive);
            // Drops the prefix and its separator, so "\Registry\Machine\Software\X" leaves
            // "Software\X" under the LocalMachine root. The bare prefix leaves an empty path, with
            // min keeping the erase inside the string.
            path.erase(0, std::min(path.size(), root.prefix.size() + 1));
            return STATUS_SUCCESS;
        }
    }
    // Any other absolute name, the empty one included, is not found.
    return STATUS_OBJECT_NAME_NOT_FOUND;
}

HANDLE NewKeyHandle(registry::Key key) {
    auto* object = new KeyObject{key};
    internal::InsertObject(object, &kKeyKind);
    HANDLE handle = internal::InsertHandle(object);
    ObDereferenceObject(object);  // the handle keeps it
    return handle;
}

NTSTATUS OpenOrCreate(HANDLE* keyHandle, OBJECT_ATTRIBUTES* attributes, ULONG* disposition,
                      bool create) {
    *keyHandle = nullptr;
    // The handle has already been set to null, so every failure below leaves the caller without a
    // handle.
    registry::Store* store = gStore.load();
    if (store == nullptr || attributes == nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
    registry::Key parent, key;
    std::string path;
    NTSTATUS status = Resolve(*store, attributes, parent, path);
    if (!NT_SUCCESS(status)) return status;
    bool created = false;
    registry::Error error =
        create ? store->CreateKey(parent, path, key, &created) : store->OpenKey(parent, path, key);
    if (error != ERROR_SUCCESS) return FromError(error);
    if (disposition != nullptr)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *keyHandle = NewKeyHandle(key);
    return STATUS_SUCCESS;
}

// Narrow stored strings become wide with their terminator kept.
std::vector<UCHAR> KernelData(const registry::Value& value) {
    if (!IsString(value.type)) return {value.data.begin(), value.data.end()};
    std::vector<UCHAR> wide;
    wide.reserve(value.data.size() * 2);
    for (UCHAR c : value.data) {
        // Each stored byte becomes a UTF-16LE code unit with a zero high byte, so "ab" becomes 61
        // 00 62 00.
        wide.push_back(c);
        wide.push_back(0);
    }
    return wide;
}

}  // namespace

registry::Store* SetRegistryStore(registry::Store* store) {
    // Returns the previous store; nothing here deletes either one.
    return gStore.exchange(store);
}

NTSTATUS ZwOpenKey(HANDLE* keyHandle, ACCESS_MASK, OBJECT_ATTRIBUTES* attributes) {
    return OpenOrCreate(keyHandle, attributes, nullptr, false);
}

NTSTATUS ZwCreateKey(HANDLE* keyHandle, ACCESS_MASK, OBJECT_ATTRIBUTES* attributes, ULONG,
                     PUNICODE_STRING, ULONG, ULONG* disposition) {
    return OpenOrCreate(keyHandle, attributes, disposition, true);
}

NTSTATUS ZwQueryValueKey(HANDLE keyHandle, PUNICODE_STRING valueName,
                         KEY_VALUE_INFORMATION_CLASS informationClass, PVOID information,
                         ULONG length, ULONG* resultLength) {
    registry::Store* store = gStore.load();
    registry::Key key;
    if (store == nullptr || !KeyOfHandle(keyHandle, key)) return STATUS_INVALID_HANDLE;
    // Only the partial and full forms are produced; the basic form is refused.
    if (informationClass == KeyValueBasicInformation) return STATUS_INVALID_PARAMETER;
    registry::Value value;
    std::string name = valueName != nullptr ? Narrow(View(*valueName)) : "";
    registry::Error error = store->QueryValue(key, name, value);
    if (error != ERROR_SUCCESS) return FromError(error);
    std::vector<UCHAR> data = KernelData(value);
    std::u16string storedName = Widen(value.name);
    auto* out = static_cast<UCHAR*>(information);

    if (informationClass == KeyValuePartialInformation) {
        constexpr ULONG fixed = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
        ULONG total = fixed + static_cast<ULONG>(data.size());
        // The needed size is reported before the buffer checks, so a caller can query with a short
        // buffer and then retry.
        if (resultLength != nullptr) *resultLength = total;
        // Below the fixed part nothing is written; between the fixed part and the total, only the
        // header is written, with STATUS_BUFFER_OVERFLOW. If the fixed part is 12 bytes, a 4-byte
        // value needs 16: length 8 gives STATUS_BUFFER_TOO_SMALL, and length 12 gives the header
        // plus overflow.
        if (length < fixed) return STATUS_BUFFER_TOO_SMALL;
        KEY_VALUE_PARTIAL_INFORMATION head{0, value.type, static_cast<ULONG>(data.size()), {}};
        std::memcpy(out, &head, fixed);
        if (length < total) return STATUS_BUFFER_OVERFLOW;
        std::memcpy(out + fixed, data.data(), data.size());
        return STATUS_SUCCESS;
    }

    // Full form: fixed part, the name, then the data right after the name (no padding, so a
    // buffer of fixed part + name + data bytes always holds the record).
    constexpr ULONG fixed = offsetof(KEY_VALUE_FULL_INFORMATION, Name);
    ULONG nameBytes = static_cast<ULONG>(storedName.size() * sizeof(WCHAR));
    ULONG total = fixed + nameBytes + static_cast<ULONG>(data.size());
    if (resultLength != nullptr) *resultLength = total;
    if (length < fixed) return STATUS_BUFFER_TOO_SMALL;
    // DataOffset points just past the name, where the data is copied below.
    KEY_VALUE_FULL_INFORMATION head{
        0, value.type, fixed + nameBytes, static_cast<ULONG>(data.size()), nameBytes, {}};
    std::memcpy(out, &head, fixed);
    if (length < total) return STATUS_BUFFER_OVERFLOW;
    // The name is written as UTF-16 with no terminator; NameLength is its byte count.
    std::memcpy(out + fixed, storedName.data(), nameBytes);
    std::memcpy(out + fixed + nameBytes, data.data(), data.size());
    return STATUS_SUCCESS;
}

NTSTATUS ZwSetValueKey(HANDLE keyHandle, PUNICODE_STRING valueName, ULONG, ULONG type, PVOID data,
                       ULONG dataSize) {
    registry::Store* store = gStore.load();
    registry::Key key;
    if (store == nullptr || !KeyOfHandle(keyHandle, key)) return STATUS_INVALID_HANDLE;
    const auto* bytes = static_cast<const UCHAR*>(data);
    std::vector<UCHAR> stored;
    if (IsString(type)) {
        // Wide to the narrow form the programs read; an odd trailing byte is dropped.
        for (ULONG i = 0; i + 1 < dataSize; i += 2) {
            // Each little-endian pair is one UTF-16 unit, and units above 0x7F become '?', so
            // bytes 41 00 E9 00 store "A?".
            WCHAR c = static_cast<WCHAR>(bytes[i] | (bytes[i + 1] << 8));
            stored.push_back(c < 0x80 ? static_cast<UCHAR>(c) : '?');
        }
    } else if (dataSize > 0) {
        stored.assign(bytes, bytes + dataSize);
    }
    std::string name = valueName != nullptr ? Narrow(View(*valueName)) : "";
    // The title index and options are ignored, and an absent name becomes the empty name.
    return FromError(store->SetValue(key, name, type, stored));
}

}  // namespace nvc::kernel
