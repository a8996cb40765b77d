// A whole HTTP request as the server's HTTP library reads it (request line, headers, body
// framing, multipart parts), handed to a handler that reads the form the way the CV and
// solved-test uploads do. An input that does not start with a method's capital letter is
// taken as a multipart body (boundary "xYzZY") and framed by a fixed request, so mutations
// land in the parts. The library is Debian's built one, so the fuzzer sees no coverage inside
// it: this target finds crashes and sanitizer reports there, not new paths.
#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

class InputStream : public httplib::Stream {
 public:
  explicit InputStream(std::string_view input) : input_(input) {}
  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, input_.size() - read_);
    std::copy_n(input_.data() + read_, n, ptr);
    read_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char*, size_t size) override { return static_cast<ssize_t>(size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 40000;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 8787;
  }
  socket_t socket() const override { return 0; }

 private:
  std::string_view input_;
  size_t read_ = 0;
};

void read_form(const httplib::Request& req, httplib::Response& res) {
  size_t seen = 0;
  if (req.is_multipart_form_data()) {
    for (const char* field : {"file", "positionId", "sourceId", "requirementId", "origin",
                              "customTestName", "candidateId", "testId", "testName"}) {
      if (!req.has_file(field)) continue;
      const auto part = req.get_file_value(field);
      seen += part.content.size() + part.filename.size() + part.content_type.size();
    }
    for (const auto& [name, part] : req.files) seen += name.size() + part.content.size();
  }
  seen += req.body.size() + req.get_header_value("Content-Type").size();
  res.set_content(std::to_string(seen), "text/plain");
}

// Reaches the library's request reader, which it keeps for its subclasses.
class FuzzServer : public httplib::Server {
 public:
  FuzzServer() {
    set_payload_max_length(17 * 1024 * 1024);
    Post(".*", read_form);
    Put(".*", read_form);
    Patch(".*", read_form);
    Get(".*", read_form);
  }
  void answer(std::string_view input) {
    InputStream stream(input);
    bool closed = false;
    process_request(stream, true, closed, [](httplib::Request&) {});
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzServer server;
  std::string input(reinterpret_cast<const char*>(data), size);
  if (input.empty() || input[0] < 'A' || input[0] > 'Z') {
    input = "POST /api/cv-files HTTP/1.1\r\nHost: 127.0.0.1:8787\r\n"
            "Content-Type: multipart/form-data; boundary=xYzZY\r\nContent-Length: " +
            std::to_string(input.size()) + "\r\n\r\n" + input;
  }
  server.answer(input);
  return 0;
}
