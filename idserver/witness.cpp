/*
 * Both halves of witnessing a log. `AddCheckpoint` parses a request, checks the log's signature,
 * compares the sizes and the consistency proof with the state file, then records the new
 * checkpoint and cosigns it. On the log server, `Run` calls `Round` on its own thread, which signs
 * the current tree head, collects a cosignature line from each witness URL and publishes the
 * combined note for `Latest`. `Load` has to succeed before `AddCheckpoint` is used, and `Start` is
 * what sets the rounds going.
 */
#include "idserver/witness.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "net/base64.h"
#include "net/http_client.h"
#include "net/merkle_proof.h"

namespace kx::idserver {

namespace {

// Origins may contain slashes, which must not turn into folders: "example.com/log" becomes
// "example.com_log.cosigned".
std::string StateFile(const std::string& folder, const std::string& origin) {
    std::string name;
    for (unsigned char c : origin) name += std::isalnum(c) || c == '.' || c == '-' ? char(c) : '_';
    return folder + "/" + name + ".cosigned";
}

// "size N\nroot BASE64\n": what the witness cosigned last for one log.
std::optional<tlog::Checkpoint> ReadState(const std::string& path) {
    std::ifstream in(path);
    std::string sizeWord, rootWord, root;
    tlog::Checkpoint cp;
    if (!(in >> sizeWord >> cp.size >> rootWord >> root) || sizeWord != "size" || rootWord != "root") return std::nullopt;
    auto h = tlog::HashFromBase64(root);
    if (!h) return std::nullopt;
    cp.root = *h;
    return cp;
}

// Writes beside the real file and renames over it, so a failed write leaves the previous state in
// place. The inner block closes the stream before the rename.
bool WriteState(const std::string& path, const tlog::Checkpoint& cp) {
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << "size " << cp.size << "\nroot " << tlog::HashToBase64(cp.root) << "\n";
        out.flush();
        if (!out) return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

bool Witness::Load(const std::string& keyFile, const std::string& name, const std::vector<std::string>& logKeys,
                   const std::string& stateFolder, std::string* error) {
    // The log keys are parsed before the witness's own key is loaded, so a bad one stops `Load`
    // before `keyFile` is touched.
    for (const std::string& k : logKeys) {
        auto key = tlog::ParseVerifierKey(k);
        if (!key) {
            *error = "not a log key: " + k;
            return false;
        }
        logs_.push_back(*key);
    }
    state_ = stateFolder;
    std::error_code ec;
    std::filesystem::create_directories(state_, ec);
    return key_.Load(keyFile, name, error);
}

WitnessReply Witness::AddCheckpoint(const std::string& body) {
    const size_t blank = body.find("\n\n");
    if (body.rfind("old ", 0) != 0 || blank == std::string::npos) return {400, "expected old N, a proof, an empty line and a checkpoint\n"};
    const size_t firstLine = body.find('\n');
    char* end = nullptr;
    const uint64_t old = std::strtoull(body.c_str() + 4, &end, 10);
    // The length takes in the newline that ends the last hash. With no hashes, `blank` equals
    // `firstLine` and the proof text is empty.
    auto proof = tlog::ParseHashes(body.substr(firstLine + 1, blank - firstLine));
    auto note = tlog::ParseNote(body.substr(blank + 2));
    auto cp = note ? tlog::ParseCheckpoint(note->text) : std::nullopt;
    // The number must run right up to the newline: "old 12" passes, "old 12x" is refused.
    if (end != body.c_str() + firstLine || !proof || !cp) return {400, "the request cannot be read\n"};
    const tlog::NoteVerifier* log = nullptr;
    for (const auto& k : logs_)
        if (k.name == cp->origin && tlog::SignedBy(*note, k)) log = &k;
    if (!log) return {403, "not a checkpoint of a log this witness knows, signed by its key\n"};

    // Held from reading the state to signing, so two requests cannot both extend the same held
    // checkpoint.
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string path = StateFile(state_, cp->origin);
    // A log without a state file counts as held at size 0, so its first request must say "old 0".
    const tlog::Checkpoint held = ReadState(path).value_or(tlog::Checkpoint{cp->origin, 0, tlog::EmptyTreeHash(), 0});
    // With 40 held, "old 30" gets 409 and "size 40", from which the sender can build the right
    // proof. A checkpoint of the same size may pass, which lets a sender ask again.
    if (old != held.size || cp->size < held.size) return {409, "size " + std::to_string(held.size) + "\n"};
    if (!tlog::VerifyConsistency(held.size, cp->size, held.root, cp->root, *proof))
        return {422, "the checkpoint does not extend the one this witness cosigned\n"};
    // Recorded before signing: a cosignature must not go out that the witness would not remember.
    if (!WriteState(path, *cp)) return {500, "the witness cannot record the checkpoint\n"};
    auto cosigned = key_.Cosign(body.substr(blank + 2));
    if (!cosigned) return {500, "the witness cannot sign\n"};
    return {200, *cosigned};
}

WitnessedCheckpoints::WitnessedCheckpoints(IdStore& store, CheckpointSigner& signer, std::vector<std::string> urls,
                                           std::function<int64_t()> now)
    : store_(store), signer_(signer), urls_(std::move(urls)), now_(std::move(now)) {}

// Waits for a round in progress to finish. The thread is not joinable if `Start` was never called.
WitnessedCheckpoints::~WitnessedCheckpoints() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void WitnessedCheckpoints::Start() { thread_ = std::thread([this] { Run(); }); }

std::optional<WitnessedCheckpoints::Cosigned> WitnessedCheckpoints::Latest() {
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
}

void WitnessedCheckpoints::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        // `Round` takes this same mutex and waits on the network, so holding it here would
        // deadlock. A failed round is simply tried again after the wait.
        lock.unlock();
        Round();
        lock.lock();
        wake_.wait_for(lock, std::chrono::milliseconds(500));
    }
}

// One round: the current tree size signed and taken to every witness; the
// result counts only when all of them cosigned it.
bool WitnessedCheckpoints::Round() {
    auto head = store_.Head();
    if (!head) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (latest_ && latest_->size == head->size) return true;
    }
    auto note = signer_.Checkpoint(head->size, head->root, now_());
    if (!note) return false;
    std::string cosigned = *note;
    for (const std::string& url : urls_) {
        std::string line;
        // The second attempt serves the 409 case. After a restart `witnessed_` is empty, so the
        // first request says "old 0"; a witness answering "size 40" then gets a proof from 40.
        for (int attempt = 0; attempt < 2 && line.empty(); ++attempt) {
            const uint64_t old = witnessed_[url];
            auto proof = store_.Consistency(old, head->size);
            if (!proof) return false;
            std::string reply;
            const int status = net::HttpPost("old " + std::to_string(old) + "\n" + tlog::FormatHashes(*proof) + "\n" + *note,
                                             url + "/v1/witness/add-checkpoint", 80, reply);
            const size_t bodyAt = reply.find("\r\n\r\n");
            const std::string body = bodyAt == std::string::npos ? "" : reply.substr(bodyAt + 4);
            if (status == 409 && body.rfind("size ", 0) == 0) {
                witnessed_[url] = std::strtoull(body.c_str() + 5, nullptr, 10);  // it holds another size: retry from it
                continue;
            }
            // The reply must repeat the note byte for byte and add something. Only the added part
            // is kept, so the combined note holds the log's own text once.
            if (status != 200 || body.size() <= note->size() || body.compare(0, note->size(), *note) != 0) return false;
            line = body.substr(note->size());
        }
        if (line.empty()) return false;
        // Kept even if a later witness fails this round; the next round then starts from this size
        // for this witness.
        witnessed_[url] = head->size;
        cosigned += line;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    latest_ = Cosigned{head->size, head->root, cosigned};
    return true;
}

}  // namespace kx::idserver
