// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "cardwright/platform/access_service.h"

namespace cardwright::platform {

// The access service for tests: no such service exists here, so its start and its pipe answer as
// scripted, and every call is recorded.
class FakeAccessService final : public AccessService {
 public:
  ServiceStart startAnswer = ServiceStart::Started;
  bool pipeAnswers = true;
  std::vector<std::string> started;
  std::vector<std::string> probed;

  ServiceStart StartService(const std::string& serviceName) override {
    started.push_back(serviceName);
    return startAnswer;
  }
  bool ProbePipe(const std::string& pipeName) override {
    probed.push_back(pipeName);
    return pipeAnswers;
  }
};

}  // namespace cardwright::platform
