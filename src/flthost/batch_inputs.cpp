#include "flthost/batch.h"

#include "flthost/folder_tree.h"
#include "flthost/host_platform.h"

#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace {

bool ImportingKind(Command command) {
    return command == Command::Import || command == Command::Check || command == Command::Info;
}

// Whether the first bytes of a file begin as an XPM file does: "/* XPM */",
// blanks allowed around the word.
bool LooksLikeXpm(const unsigned char* bytes, std::size_t size) {
    std::size_t i = 0;
    const auto blanks = [&] {
        while (i < size && (bytes[i] == ' ' || bytes[i] == '\t')) {
            ++i;
        }
    };
    const auto word = [&](const char* text) {
        const std::size_t length = std::strlen(text);
        if (size - i < length || std::memcmp(bytes + i, text, length) != 0) {
            return false;
        }
        i += length;
        return true;
    };
    if (!word("/*")) {
        return false;
    }
    blanks();
    if (!word("XPM")) {
        return false;
    }
    blanks();
    return word("*/");
}

// Whether they begin as a PNG or a binary netpbm file (P4 to P7).
bool LooksLikePicture(const unsigned char* bytes, std::size_t size) {
    static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= sizeof kPngSignature && std::memcmp(bytes, kPngSignature, 8) == 0) {
        return true;
    }
    return size >= 3 && bytes[0] == 'P' && bytes[1] >= '4' && bytes[1] <= '7' &&
           (bytes[2] == ' ' || bytes[2] == '\t' || bytes[2] == '\n' || bytes[2] == '\r');
}

// The name of `path` without its last extension.
std::string StemOf(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    return dot != std::string::npos && dot > 0 ? name.substr(0, dot) : name;
}

// The items as they are found; the first input to claim an output keeps it.
struct Expansion {
    const Options& options;
    ImageFormat format; // of the outputs
    const BatchSink& sink;
    std::set<std::string> outputs;

    void Take(BatchItem&& item) {
        if (item.refusal.empty() && !options.outDir.empty() &&
            !outputs.insert(item.output).second) {
            item.refusal = "another input of this command has the same output, " + item.output;
            item.refusedName = item.input;
        }
        sink(std::move(item));
    }
};

void Refuse(Expansion& expansion, const std::string& input, const std::string& name,
            const std::string& refusal) {
    BatchItem item;
    item.input = input;
    item.refusal = refusal;
    item.refusedName = name;
    expansion.Take(std::move(item));
}

// Walks `folder`, whose path below the folder named on the command line is
// `relative` (empty at the top). Hidden entries and links to folders are
// passed over, as are files of another kind than the command's inputs.
void Walk(Expansion& expansion, const std::string& folder, const std::string& relative) {
    std::vector<FolderEntry> entries;
    std::string reason;
    if (!ListFolder(folder, entries, reason)) {
        Refuse(expansion, folder, folder, reason);
        return;
    }
    // The files taken here, and how many share a name without extension: a
    // folder holding icon.png and icon.ppm would give two icon.xpm, so each
    // of those keeps its whole name (icon.png.xpm, icon.ppm.xpm).
    std::vector<const FolderEntry*> taken;
    std::map<std::string, int> stems;
    for (const FolderEntry& entry : entries) {
        if (entry.hidden || entry.kind != PathKind::File ||
            !TakesFile(expansion.options, JoinPath(folder, entry.name))) {
            continue;
        }
        taken.push_back(&entry);
        ++stems[StemOf(entry.name)];
    }
    std::size_t next = 0;
    for (const FolderEntry& entry : entries) {
        if (entry.hidden) {
            continue;
        }
        const std::string path = JoinPath(folder, entry.name);
        const std::string below = relative.empty() ? entry.name : relative + "/" + entry.name;
        if (entry.kind == PathKind::Folder && !entry.link) {
            Walk(expansion, path, below);
        } else if (next < taken.size() && taken[next] == &entry) {
            ++next;
            BatchItem item;
            item.input = path;
            if (!expansion.options.outDir.empty()) {
                item.output = TreeOutputPath(expansion.options.outDir, below, expansion.format,
                                             stems[StemOf(entry.name)] > 1);
            }
            expansion.Take(std::move(item));
        }
    }
}

} // namespace

std::string TreeOutputPath(const std::string& outDir, const std::string& relative,
                           ImageFormat format, bool keepExtension) {
    const std::size_t slash = relative.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : relative.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    return JoinPath(outDir,
                    folder + (keepExtension ? name : StemOf(name)) + "." + ExtensionOf(format));
}

bool TakesFile(const Options& options, const std::string& path) {
    const bool importing = ImportingKind(options.command);
    if (!options.byContent) {
        const ImageFormat format = FormatOfName(path);
        return importing ? format == ImageFormat::Xpm
                         : format != ImageFormat::Unknown && format != ImageFormat::Xpm;
    }
    std::FILE* file = OpenStdioFile(path, "rb");
    if (file == nullptr) {
        return false;
    }
    unsigned char bytes[16] = {};
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    return importing ? LooksLikeXpm(bytes, got) : LooksLikePicture(bytes, got);
}

void ListBatchItems(const Options& options, const BatchSink& sink) {
    Expansion expansion{options, options.outputFormat, sink, {}};
    const bool batchForm = !options.outDir.empty() || options.command == Command::Check;
    for (const std::string& input : options.inputs) {
        if (input != kStandardStream && batchForm && KindOfPath(input) == PathKind::Folder) {
            if (options.recursive) {
                Walk(expansion, input, "");
            } else {
                Refuse(expansion, input, input,
                       options.command == Command::Check
                           ? "is a directory (use -r to check what it holds)"
                           : "is a directory (use -r to convert what it holds)");
            }
            continue;
        }
        BatchItem item;
        item.input = input;
        if (!options.outDir.empty()) {
            item.output = BatchOutputPath(options.outDir, input, options.outputFormat);
        } else if (options.command == Command::Import || options.command == Command::Export) {
            item.output = options.output;
        }
        expansion.Take(std::move(item));
    }
}
