#include "client/account/proof_of_work_solver.h"

#include "client/account/proof_of_work.h"
#include "client/runtime/background_work.h"

namespace orbiq::account {

ProofOfWorkSolver::~ProofOfWorkSolver() { stopAll(); }

void ProofOfWorkSolver::stopAll() { stop_->store(true); }

QCoro::Task<std::string> ProofOfWorkSolver::solve(Challenge challenge) {
  std::function<std::string()> search = [stop = stop_, challenge = std::move(challenge)] {
    return findProofOfWork(challenge.text, challenge.difficulty, stop.get());
  };
  std::optional<std::string> nonce = co_await runtime::runInBackground(std::move(search));
  co_return std::move(nonce).value();
}

}  // namespace orbiq::account
