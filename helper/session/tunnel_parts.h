#pragma once

namespace nexgate {

// The session's view of a running engine process; the process code provides it.
class RunningEngine {
 public:
  virtual ~RunningEngine() = default;
  // Ends the process (politely first) and removes its working folder. Never fails.
  virtual void stop() = 0;
};

// The session's view of an armed set of firewall filters; the firewall code provides it.
class ArmedFirewall {
 public:
  virtual ~ArmedFirewall() = default;
  // Removes every filter of the set.
  virtual void close() = 0;
};

}  // namespace nexgate
