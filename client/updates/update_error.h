#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace orbiq::updates {

// A failed installer step: a machine code and the one text the update prompt
// shows unchanged. what() is "UpdateError(<code>: <text>)".
class UpdateError : public std::runtime_error {
 public:
  UpdateError(std::string code, std::string text)
      : std::runtime_error("UpdateError(" + code + ": " + text + ")"), code_(std::move(code)), text_(std::move(text)) {}

  const std::string& code() const { return code_; }
  const std::string& text() const { return text_; }

  // The finished download's size or SHA-256 differs from the manifest; the file is gone.
  static UpdateError mismatch() { return UpdateError("installer_mismatch", "安装包校验失败，已删除"); }
  // The server sent more than the manifest's size; the partial file is gone.
  static UpdateError tooLarge() { return UpdateError("installer_too_large", "安装包大小不符，已取消"); }
  // The transfer broke off or ended short; the partial file stays for the next attempt.
  static UpdateError interrupted() { return UpdateError("download_interrupted", "下载中断，再次点击会从断点继续"); }
  // The updates folder could not be made, written or cleared (a full disk, a
  // file in the folder's place); what was written stays for a resume.
  static UpdateError storage() { return UpdateError("installer_storage", "无法保存安装包，请检查磁盘空间和权限"); }

 private:
  std::string code_;
  std::string text_;
};

}  // namespace orbiq::updates
