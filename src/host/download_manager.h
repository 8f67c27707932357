// The download manager as the logic sees it: an agent made for one hand-off, which queues tasks
// and then commits them. Made by the platform; null when no download manager answers.
#pragma once

#include <cstdint>
#include <memory>

#include "text/text.h"

namespace torvessa {

class DownloadManagerAgent {
  public:
    virtual ~DownloadManagerAgent() = default;
    // Queues one download: the address and the file name to save it as ("" lets the manager
    // choose). comment is kept for the manager's own use and may be empty.
    virtual void AddTask(const Text& address, const Text& fileName, const Text& comment) = 0;
    // Hands every queued task over at once.
    virtual void CommitTasks2(std::int32_t start) = 0;
};

}  // namespace torvessa
