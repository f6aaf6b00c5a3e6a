// Placeholder until the FTP client lands; replaced by its real implementation.
#include "fetch/ftp_client.h"

namespace fetch {
FtpClient::FtpClient() = default;
FtpClient::~FtpClient() = default;
void FtpClient::Connect() { throw core::Error("FTP client not built yet"); }
void FtpClient::Download(const std::string&, const std::string&) {}
void FtpClient::Disconnect() {}
}  // namespace fetch
