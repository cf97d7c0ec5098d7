#pragma once

#include <QObject>

#include <memory>

namespace orbiq::connection {
class HelperPipeClient;
}

namespace orbiq::shell {

// Every long-lived service, built once in a fixed order at start-up and alive
// until the process ends. Screens reach services through this object (via
// their QML-facing wrappers), never by creating their own.
class Composition : public QObject {
  Q_OBJECT

 public:
  explicit Composition(QObject* parent = nullptr);
  ~Composition() override;

  connection::HelperPipeClient& helper() { return *helper_; }

 private:
  std::unique_ptr<connection::HelperPipeClient> helper_;
};

}  // namespace orbiq::shell
