#pragma once

#include "client/account/sign_in_rules.h"

#include <QCoroTask>

#include <atomic>
#include <memory>
#include <string>

namespace orbiq::account {

// Runs each proof-of-work search on a worker thread of its own and hands the
// nonce back to the UI thread. Searches still running when the solver is
// destroyed are told to stop.
class ProofOfWorkSolver {
 public:
  ProofOfWorkSolver() = default;
  ~ProofOfWorkSolver();
  ProofOfWorkSolver(const ProofOfWorkSolver&) = delete;
  ProofOfWorkSolver& operator=(const ProofOfWorkSolver&) = delete;

  // The nonce as decimal text; throws ProofOfWorkError.
  QCoro::Task<std::string> solve(Challenge challenge);
  void stopAll();

 private:
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace orbiq::account
