#include "client/shell/composition.h"

#include "client/connection/helper_pipe_client.h"
#include "client/platform/helper_pipe.h"

namespace orbiq::shell {

Composition::Composition(QObject* parent)
    : QObject(parent),
      helper_(std::make_unique<connection::HelperPipeClient>(
          platform::helperPipeEndpoint(connection::HelperPipeClient::pipeName))) {}

Composition::~Composition() = default;

}  // namespace orbiq::shell
