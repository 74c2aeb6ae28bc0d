/*
 * Builds a multipart/form-data body in one string: a boundary line and headers before each text
 * field and before the file, then the closing boundary with its two extra dashes.
 */
#include "stt_cloud/multipart.hpp"

namespace quorvane::stt_cloud {

Multipart multipart(const quorvane_stt::CloudRequest& request, std::string_view boundary) {
    Multipart out;
    out.content_type = "multipart/form-data; boundary=" + std::string(boundary);
    std::string& body = out.body;
    // Room for the audio plus the headers and fields; longer fields only make the string grow.
    body.reserve(request.audio.size() + 512);
    const auto open = [&] {
        body += "--";
        body += boundary;
        body += "\r\n";
    };
    for (const auto& field : request.text_fields) {
        open();
        body += "Content-Disposition: form-data; name=\"" + field.name + "\"\r\n\r\n";
        body += field.value;
        body += "\r\n";
    }
    open();
    body += "Content-Disposition: form-data; name=\"" + request.file_part_name + "\"; filename=\"" +
            request.file_name + "\"\r\n";
    body += "Content-Type: " + request.file_content_type + "\r\n\r\n";
    body.append(reinterpret_cast<const char*>(request.audio.data()), request.audio.size());
    // This line break belongs to the boundary, not to the audio before it.
    body += "\r\n--";
    body += boundary;
    body += "--\r\n";
    return out;
}

}  // namespace quorvane::stt_cloud
