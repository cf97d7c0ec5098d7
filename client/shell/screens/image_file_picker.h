#pragma once

#include <QString>
#include <QCoroTask>

#include <functional>
#include <optional>

namespace orbiq::shell {

// The choice of one image file: its path, none when the user cancels; it
// throws when no dialog can be shown. A test hands its own.
using ImageFilePicker = std::function<QCoro::Task<std::optional<QString>>()>;

// The platform's file-open dialog: one existing file of the type group "图片"
// (png, jpg, jpeg, webp).
QCoro::Task<std::optional<QString>> pickImageWithDialog();

}  // namespace orbiq::shell
