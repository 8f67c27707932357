// The aria2 agent against a real aria2c started on loopback by the tests, and against loopback
// stand-ins that are not aria2. Task addresses point at a loopback port nothing serves.
#include "platform/aria2/aria2_agent.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/loopback_server.h"
#include "text/gbk_literal.h"

namespace torvessa {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::LoopbackServer;
using test_support::Reply;

// Just enough JSON to read aria2's answers, which escape "/" and may use \u escapes.
struct Json {
    // kind says which member holds the value: text for strings, numbers, true, false and null;
    // items for arrays; members for objects. Numbers are kept as their spelling and never
    // converted.
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    std::string text;  // a string's UTF-8 value, or a number's or literal's spelling
    std::vector<Json> items;
    std::map<std::string, Json> members;

    // Returns a pointer into members, or null when the name is absent, which includes any value
    // that is not an object. The pointer is valid only while this Json lives unchanged.
    const Json* Find(const std::string& name) const {
        const auto it = members.find(name);
        return it == members.end() ? nullptr : &it->second;
    }
};

// A recursive-descent reader over a view it does not own, so the text must outlive the reader.
// pos_ only moves forward, and each Read leaves it just past the value it read.
class JsonReader {
  public:
    explicit JsonReader(std::string_view in) : in_(in) {}

    // Accepts exactly one value followed only by whitespace. Trailing text such as "{}x" gives
    // nullopt, as does a value cut off before its end.
    std::optional<Json> ReadAll() {
        Json value;
        if (!Read(value)) return std::nullopt;
        Space();
        if (pos_ != in_.size()) return std::nullopt;
        return value;
    }

  private:
    void Space() {
        while (pos_ < in_.size() && std::string_view(" \t\r\n").find(in_[pos_]) != npos) ++pos_;
    }
    bool Eat(char c) {
        Space();
        if (pos_ < in_.size() && in_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Writes one code point as 1 to 4 UTF-8 bytes. For example, 0x100 is below 0x800, so it
    // becomes 0xC0|(0x100>>6) = 0xC4, then 0x80|(0x100&0x3F) = 0x80.
    static void PutUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // Takes exactly the next four characters as hexadecimal and returns false only when fewer than
    // four remain.
    bool Hex4(unsigned& cp) {
        if (pos_ + 4 > in_.size()) return false;
        cp = static_cast<unsigned>(std::stoul(std::string(in_.substr(pos_, 4)), nullptr, 16));
        pos_ += 4;
        return true;
    }
    // Appends the decoded string to out rather than replacing it. If the input ends before the
    // closing quote, the loop stops at the end and the final Eat fails, so the string is rejected.
    bool String(std::string& out) {
        if (!Eat('"')) return false;
        while (pos_ < in_.size() && in_[pos_] != '"') {
            char c = in_[pos_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= in_.size()) return false;
            c = in_[pos_++];
            // The two tables are matched by index: 'n' sits at index 5 in from, and to[5] is '\n'.
            // This table is also what turns aria2's escaped "\/" back into "/".
            const std::string_view from = "\"\\/bfnrt", to = "\"\\/\b\f\n\r\t";
            if (const auto k = from.find(c); k != npos) {
                out += to[k];
            } else if (c == 'u') {
                unsigned cp = 0;
                if (!Hex4(cp)) return false;
                if (cp >= 0xD800 && cp < 0xDC00 && in_.substr(pos_, 2) == "\\u") {
                    pos_ += 2;
                    unsigned low = 0;
                    if (!Hex4(low)) return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                PutUtf8(out, cp);
            } else {
                return false;
            }
        }
        return Eat('"');
    }
    // Chooses the kind from the first character that is not whitespace. On failure, value may
    // already be partly filled, so callers keep only a whole successful ReadAll.
    bool Read(Json& value) {
        Space();
        if (pos_ >= in_.size()) return false;
        const char c = in_[pos_];
        if (c == '"') {
            value.kind = Json::Kind::String;
            return String(value.text);
        }
        if (c == '[') {
            value.kind = Json::Kind::Array;
            ++pos_;
            // An immediate closing bracket accepts the empty array. Otherwise values are separated
            // by commas. A trailing comma, as in "[1,]", fails because the next Read finds ']' and
            // scans an empty literal.
            if (Eat(']')) return true;
            do {
                value.items.emplace_back();
                if (!Read(value.items.back())) return false;
            } while (Eat(','));
            return Eat(']');
        }
        if (c == '{') {
            value.kind = Json::Kind::Object;
            ++pos_;
            if (Eat('}')) return true;
            do {
                std::string name;
                // members[name] creates the entry before its value is read, so a failed value
                // still leaves the name behind in the partly filled object.
                if (!String(name) || !Eat(':') || !Read(value.members[name])) return false;
            } while (Eat(','));
            return Eat('}');
        }
        // Anything else is a bare literal up to the next delimiter. Any spelling other than null,
        // true or false is classed as Number without checking its digits. An empty literal, such
        // as a missing value after ':', fails.
        const std::size_t start = pos_;
        while (pos_ < in_.size() && std::string_view(",]} \t\r\n").find(in_[pos_]) == npos) ++pos_;
        value.text = std::string(in_.substr(start, pos_ - start));
        value.kind = value.text == "null"                              ? Json::Kind::Null
                     : (value.text == "true" || value.text == "false") ? Json::Kind::Bool
                                                                       : Json::Kind::Number;
        return !value.text.empty();
    }

    static constexpr auto npos = std::string_view::npos;
    std::string_view in_;
    std::size_t pos_ = 0;
};

// The libcurl write callback. It appends each chunk to the std::string given as CURLOPT_WRITEDATA
// and returns the full size to tell libcurl every byte was taken.
size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The tests' own JSON-RPC client, independent of the agent; nullopt unless a result came back.
std::optional<Json> Call(std::uint16_t port, const std::string& method, const std::string& params) {
    // method and params are pasted in unescaped, so params must already be JSON text, for example
    // "[]" or "[\"token:x\"]".
    const std::string request =
        R"({"jsonrpc":"2.0","id":"t","method":")" + method + R"(","params":)" + params + "}";
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/jsonrpc";
    std::string body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // An empty proxy stops libcurl from using proxy environment variables. The 2 s limit keeps
    // each poll in Start short.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 2000L);
    // A body set this way makes the transfer a POST. libcurl reads the body from request during
    // perform, so request must still be alive then, which it is here.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // A failed transfer, an unparseable body, or an answer without "result" (such as an RPC error)
    // all give nullopt. Start therefore treats a refusal the same as silence.
    if (code != CURLE_OK) return std::nullopt;
    std::optional<Json> answer = JsonReader(body).ReadAll();
    if (!answer || answer->Find("result") == nullptr) return std::nullopt;
    return *answer->Find("result");
}

// A port on 127.0.0.1 that was free a moment ago; nothing listens on it afterwards.
std::uint16_t FreePort() {
    // Binding to port 0 lets the kernel choose a free port, and getsockname reads which one it
    // chose. After close, another process may take the port, which is why Aria2Process tries up to
    // three starts.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// A download address on loopback where nothing answers, so aria2 fetches nothing from anywhere.
std::string DeadAddress(const std::string& path) {
    // The port is chosen once per process, so every address built here points at the same port
    // where nothing listens.
    static const std::uint16_t port = FreePort();
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

// Tasks() keys each Task by its first address, so a Task holds only what the tests compare.
struct Task {
    std::string path;                // the first file's path, "" while aria2 does not know it
    std::optional<std::string> out;  // the "out" option, if the task was given one
};

// An aria2c listening on loopback only, with a download directory of its own; stopped (and the
// directory removed) on destruction, and on its own if the test process dies first.
class Aria2Process {
  public:
    // Makes the download directory, then tries to start aria2c up to three times, each time on a
    // fresh port, and stops trying once it is ready.
    explicit Aria2Process(std::string secret = "") : secret_(std::move(secret)) {
        char pattern[] = "/tmp/torvessa-aria2-XXXXXX";
        if (mkdtemp(pattern) != nullptr) dir_ = pattern;
        for (int attempt = 0; attempt < 3 && !ready_; ++attempt) Start();
    }
    ~Aria2Process() {
        Stop();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    Aria2Process(const Aria2Process&) = delete;
    Aria2Process& operator=(const Aria2Process&) = delete;

    bool Ready() const { return ready_; }
    std::uint16_t Port() const { return port_; }
    const std::string& Dir() const { return dir_; }

    // The answer of one call, the secret put first as aria2 wants it.
    std::optional<Json> Rpc(const std::string& method, const std::string& params = "") const {
        // Builds the params array with the token first. With secret "x" and params "\"g\"" the
        // array is ["token:x","g"]. The secret is inserted unescaped, so it must not contain
        // quotes or backslashes.
        std::string all = secret_.empty() ? "" : "\"token:" + secret_ + "\"";
        if (!params.empty()) all += (all.empty() ? "" : ",") + params;
        return Call(port_, method, "[" + all + "]");
    }

    // Every task aria2 holds, by its first address (twice if added twice): active, waiting, or
    // stopped (a task whose connection was refused ends up there). A task can move from one list
    // to the next between the questions, which are asked in the order tasks move (waiting, active,
    // stopped) so that none slips past, and each is counted once, by its id.
    std::multimap<std::string, Task> Tasks() const {
        // seen holds task ids, so a task that moves from one list to the next between calls is
        // counted only once. Each list is asked for at most 1000 entries, and each task costs one
        // more getOption call to read "out".
        std::multimap<std::string, Task> tasks;
        std::set<std::string> seen;
        const std::string keys = R"(["gid","files"])";
        for (const auto& [method, params] :
             {std::pair{"aria2.tellWaiting", "0,1000," + keys}, std::pair{"aria2.tellActive", keys},
              std::pair{"aria2.tellStopped", "0,1000," + keys}}) {
            const std::optional<Json> list = Rpc(method, params);
            if (!list) continue;
            for (const Json& entry : list->items) {
                // insert reports false when this id already came from an earlier list.
                if (!seen.insert(entry.Find("gid")->text).second) continue;
                const Json* files = entry.Find("files");
                if (files == nullptr || files->items.empty()) continue;
                const Json& file = files->items[0];
                const Json* uris = file.Find("uris");
                const std::string uri =
                    uris != nullptr && !uris->items.empty() ? uris->items[0].Find("uri")->text : "";
                Task task;
                task.path = file.Find("path")->text;
                const std::optional<Json> options =
                    Rpc("aria2.getOption", "\"" + entry.Find("gid")->text + "\"");
                if (options && options->Find("out") != nullptr)
                    task.out = options->Find("out")->text;
                tasks.emplace(uri, task);
            }
        }
        return tasks;
    }

  private:
    // Each start takes a new port. --pause=true keeps added tasks paused, and --max-tries=1 stops
    // retries, so tasks just sit in aria2's lists for the tests to read.
    void Start() {
        port_ = FreePort();
        std::vector<std::string> args = {
            "aria2c",
            "--enable-rpc",
            "--rpc-listen-port=" + std::to_string(port_),
            "--rpc-listen-all=false",
            "--dir=" + dir_,
            "--no-conf",
            "--pause=true",
            "--quiet=true",
            "--max-tries=1",
            "--enable-dht=false",
            "--enable-dht6=false",
            "--bt-enable-lpd=false",
            "--follow-torrent=false",
            "--follow-metalink=false",
            "--stop-with-process=" + std::to_string(getpid()),
        };
        if (!secret_.empty()) args.push_back("--rpc-secret=" + secret_);
        pid_ = test_support::StartProcess(args, {.quietErrors = true});
        if (pid_ < 0) return;
        // Polls getVersion every 50 ms for up to 10 s. A child that has already exited is reaped
        // at once. On timeout, Stop kills it and ready_ stays false, so the constructor tries
        // again.
        const auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            if (Rpc("aria2.getVersion")) {
                ready_ = true;
                return;
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {  // e.g. the port was taken meanwhile
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
        Stop();
    }

    // Sends SIGTERM, polls for up to 3 s every 20 ms, then sends SIGKILL and waits with blocking
    // so the child is reaped. Resetting pid_ makes later calls do nothing.
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + 3s;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() >= deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        pid_ = -1;
    }

    std::string secret_;
    std::string dir_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// One aria2c serves every test in the suite, so tasks pile up across tests. The tests therefore
// count by address, or compare sizes before and after a commit.
class Aria2AgentTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { aria2_ = std::make_unique<Aria2Process>(); }
    static void TearDownTestSuite() { aria2_.reset(); }
    void SetUp() override {
        // A failed ASSERT in SetUp skips the test body.
        ASSERT_TRUE(aria2_->Ready()) << "aria2c (Debian package aria2) did not start";
    }

    // Builds a fresh agent over a one-entry port list holding the shared aria2c's port.
    static std::unique_ptr<DownloadManagerAgent> Agent() {
        const std::uint16_t ports[] = {aria2_->Port()};
        return CreateAria2Agent(ports);
    }

    static inline std::unique_ptr<Aria2Process> aria2_;
};

TEST_F(Aria2AgentTest, HandsOverTheAddressWithTheGbkNameAsUtf8) {
    const auto agent = Agent();
    ASSERT_NE(agent, nullptr);
    const std::string address = DeadAddress("/files/chinese.zip");
    // The name and comment are passed through Gbk. aria2 must then report the "out" option and the
    // file path in the literal's own spelling.
    agent->AddTask(address, Gbk("中文.zip"), Gbk("说明"));
    agent->CommitTasks2(1);

    const auto tasks = aria2_->Tasks();
    ASSERT_EQ(tasks.count(address), 1u);
    const Task& task = tasks.find(address)->second;
    EXPECT_EQ(task.out, "中文.zip");
    EXPECT_EQ(task.path, aria2_->Dir() + "/中文.zip");
}

TEST_F(Aria2AgentTest, OneCommitCarriesEveryTaskOnceEvenPastARefusedOne) {
    const auto agent = Agent();
    ASSERT_NE(agent, nullptr);
    const std::string unnamed = DeadAddress("/files/unnamed.bin");
    const std::string quoted = DeadAddress("/files/quoted.bin");
    // The name holds a quote, a tab and byte 0x01 to test escaping in the JSON the agent sends.
    const std::string odd = std::string("say \"hi\"\t") + Gbk("（一）") + "\x01.rar";
    agent->AddTask("", Gbk("空.zip"), "");  // aria2 refuses this one; the others still count
    agent->AddTask(unnamed, "", "");
    agent->AddTask(quoted, odd, "");
    // Counted after AddTask but before the commit, so the queued tasks are not in before.
    const std::size_t before = aria2_->Tasks().size();
    agent->CommitTasks2(1);

    auto tasks = aria2_->Tasks();
    EXPECT_EQ(tasks.size(), before + 2);
    ASSERT_EQ(tasks.count(unnamed), 1u);
    EXPECT_EQ(tasks.find(unnamed)->second.out, std::nullopt)
        << "an empty name leaves the name to aria2";
    ASSERT_EQ(tasks.count(quoted), 1u);
    EXPECT_EQ(tasks.find(quoted)->second.out, std::string("say \"hi\"\t（一）\x01.rar"));

    // Committed tasks are gone from the queue: a second commit adds nothing again.
    agent->CommitTasks2(1);
    tasks = aria2_->Tasks();
    EXPECT_EQ(tasks.size(), before + 2);
    EXPECT_EQ(tasks.count(quoted), 1u);
}

// The expected paths show that '/' and '\\' become '_'. "../../escaped.zip" gives
// ".._.._escaped.zip" and "/etc\\x/y.zip" gives "_etc_x_y.zip". A name of only ".." is dropped, so
// no "out" is sent at all.
TEST_F(Aria2AgentTest, NamesStayInsideTheDownloadDirectory) {
    const auto agent = Agent();
    ASSERT_NE(agent, nullptr);
    const std::string up = DeadAddress("/files/up.zip");
    const std::string nested = DeadAddress("/files/nested.zip");
    const std::string dots = DeadAddress("/files/dots.zip");
    agent->AddTask(up, "../../escaped.zip", "");
    agent->AddTask(nested, "/etc\\x/y.zip", "");
    agent->AddTask(dots, "..", "");
    agent->CommitTasks2(1);

    const auto tasks = aria2_->Tasks();
    ASSERT_EQ(tasks.count(up), 1u);
    EXPECT_EQ(tasks.find(up)->second.path, aria2_->Dir() + "/.._.._escaped.zip");
    ASSERT_EQ(tasks.count(nested), 1u);
    EXPECT_EQ(tasks.find(nested)->second.path, aria2_->Dir() + "/_etc_x_y.zip");
    ASSERT_EQ(tasks.count(dots), 1u);
    EXPECT_EQ(tasks.find(dots)->second.out, std::nullopt);
}

TEST_F(Aria2AgentTest, TakesTheFirstPortThatAnswers) {
    // Port 0 and a port where nothing listens come before aria2's, so the agent must pass over
    // both.
    const std::uint16_t ports[] = {0, FreePort(), aria2_->Port()};
    const auto agent = CreateAria2Agent(ports);
    ASSERT_NE(agent, nullptr);
    const std::string address = DeadAddress("/files/second-port.zip");
    agent->AddTask(address, "second.zip", "");
    agent->CommitTasks2(1);
    EXPECT_EQ(aria2_->Tasks().count(address), 1u);
}

TEST(Aria2AgentSecret, ConnectsOnlyWithTheRightSecretAndSendsItWithEveryTask) {
    Aria2Process aria2("s3cr\xc3\xa9t");  // not ASCII, so the conversion to UTF-8 counts
    ASSERT_TRUE(aria2.Ready()) << "aria2c (Debian package aria2) did not start";
    const std::uint16_t ports[] = {aria2.Port()};
    // Without the secret, the connection probe is refused, so no agent is made.
    EXPECT_EQ(CreateAria2Agent(ports), nullptr);  // aria2 holds back each refusal for ~2 s

    const auto agent = CreateAria2Agent(ports, Gbk("s3cr\xc3\xa9t"));
    ASSERT_NE(agent, nullptr);
    const std::string first = DeadAddress("/files/secret-1.zip");
    const std::string second = DeadAddress("/files/secret-2.zip");
    agent->AddTask(first, "one.zip", "");
    agent->AddTask(second, "two.zip", "");
    agent->CommitTasks2(1);
    const auto tasks = aria2.Tasks();
    ASSERT_EQ(tasks.count(first), 1u);
    EXPECT_EQ(tasks.find(first)->second.out, "one.zip");
    // Both tasks arriving shows that the token went with each addUri in the multicall, not only
    // with the first.
    ASSERT_EQ(tasks.count(second), 1u);
}

// What goes over the wire, seen by a stand-in that answers like aria2.
TEST(Aria2AgentWire, OneMulticallOfAddUriWithEscapedUtf8AndNoComment) {
    // Answers the getVersion probe with a version and anything else with a two-entry multicall
    // result, and keeps every request for inspection.
    LoopbackServer server([](const auto& request) {
        const bool probe = request.body.find("aria2.getVersion") != std::string::npos;
        return Reply::Ok(probe ? R"({"id":"x","jsonrpc":"2.0","result":{"version":"1.36.0"}})"
                               : R"({"id":"x","jsonrpc":"2.0","result":[["1"],["2"]]})",
                         "application/json");
    });
    const std::uint16_t ports[] = {server.Port()};
    const auto agent = CreateAria2Agent(ports, "pw\"\\");
    ASSERT_NE(agent, nullptr);
    agent->AddTask("http://127.0.0.1:9/a\"b\\c\x1f", Gbk("文件.zip"), "comment-not-sent");
    agent->AddTask("", "", "");
    agent->CommitTasks2(1);

    const auto requests = server.Requests();
    // Exactly two requests: the getVersion probe made by CreateAria2Agent, then one multicall
    // carrying both tasks.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/jsonrpc");
        EXPECT_EQ(request.Header("Content-Type"), "application/json");
        EXPECT_EQ(request.Header("Expect"), "");
    }
    EXPECT_EQ(requests[0].body, R"({"jsonrpc":"2.0","id":"torvessa","method":"aria2.getVersion",)"
                                R"("params":["token:pw\"\\"]})");
    EXPECT_EQ(requests[1].body,
              R"({"jsonrpc":"2.0","id":"torvessa","method":"system.multicall","params":[[)"
              R"({"methodName":"aria2.addUri","params":["token:pw\"\\",)"
              R"(["http://127.0.0.1:9/a\"b\\c\u001f"],{"out":"文件.zip"}]},)"
              R"({"methodName":"aria2.addUri","params":["token:pw\"\\",[""]]}]]})");
    // The multicall body must also parse with this file's own reader.
    ASSERT_TRUE(JsonReader(requests[1].body).ReadAll().has_value());
}

TEST(Aria2AgentWire, NothingIsSentForAnEmptyQueue) {
    LoopbackServer server([](const auto&) {
        return Reply::Ok(R"({"id":"x","jsonrpc":"2.0","result":{"version":"1"}})");
    });
    const std::uint16_t ports[] = {server.Port()};
    const auto agent = CreateAria2Agent(ports);
    ASSERT_NE(agent, nullptr);
    agent->CommitTasks2(1);
    // The one request is the getVersion probe made at creation. The commit adds none.
    EXPECT_EQ(server.Requests().size(), 1u);
}

// Environment proxies must not divert or see the calls; pointing them at a dead port shows it.
TEST(Aria2AgentWire, IgnoresProxiesFromTheEnvironment) {
    LoopbackServer server([](const auto&) {
        return Reply::Ok(R"({"id":"x","jsonrpc":"2.0","result":{"version":"1"}})");
    });
    const std::string proxy = "http://127.0.0.1:" + std::to_string(FreePort());
    const char* names[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
    // The variables are set only around CreateAria2Agent and removed before any assertion runs, so
    // a failure does not leave them set for later tests.
    for (const char* name : names) setenv(name, proxy.c_str(), 1);
    const std::uint16_t ports[] = {server.Port()};
    const bool connected = CreateAria2Agent(ports) != nullptr;
    for (const char* name : names) unsetenv(name);
    EXPECT_TRUE(connected);
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(Aria2AgentAbsent, NullQuicklyWhenNothingListens) {
    // Two ports with nothing listening. The refused connections must let CreateAria2Agent give up
    // in under 5 s.
    const std::uint16_t ports[] = {FreePort(), FreePort()};
    const auto start = Clock::now();
    EXPECT_EQ(CreateAria2Agent(ports), nullptr);
    EXPECT_LT(Clock::now() - start, 5s);
}

// Servers that answer, but not as aria2 does, and one that never answers within the time-out.
TEST(Aria2AgentAbsent, NullForAnswersThatAreNotAria2s) {
    struct Case {
        const char* what;
        Reply reply;
    };
    const Case cases[] = {
        {"an HTML page", Reply::Ok("<html>{\"result\":1}</html>", "text/html")},
        {"an RPC error", Reply::Ok(R"({"id":"x","jsonrpc":"2.0","error":{"code":1,)"
                                   R"("message":"Unauthorized"},"result":null})")},
        {"a result nested, not top-level", Reply::Ok(R"({"id":"x","data":{"result":1}})")},
        {"cut-off JSON", Reply::Ok(R"({"id":"x","result":{"version")")},
        {"status 500 with a result",
         Reply::Status(500, "Internal Server Error", "", R"({"result":{"version":"1"}})")},
        {"a closed connection",
         [] {
             Reply r;
             r.closeWithoutReply = true;
             return r;
         }()},
    };
    for (const Case& c : cases) {
        // The lambda captures c by reference, which is sound because each server is destroyed at
        // the end of its loop pass. One request per case shows that a wrong answer is not retried.
        LoopbackServer server([&](const auto&) { return c.reply; });
        const std::uint16_t ports[] = {server.Port()};
        EXPECT_EQ(CreateAria2Agent(ports), nullptr) << c.what;
        EXPECT_EQ(server.Requests().size(), 1u) << c.what;
    }

    LoopbackServer silent([](const auto&) {
        Reply r;
        r.neverReply = true;
        return r;
    });
    const std::uint16_t ports[] = {silent.Port()};
    const auto start = Clock::now();
    EXPECT_EQ(CreateAria2Agent(ports), nullptr);
    const auto waited = Clock::now() - start;
    // These bounds show the agent waits for the silent server, but only for a limited time, before
    // it returns null.
    EXPECT_GE(waited, 2500ms);
    EXPECT_LT(waited, 4500ms);
}

}  // namespace
}  // namespace torvessa
