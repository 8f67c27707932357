// The build-time endpoints as values the remote routines take.
#include "remote/remote_endpoints.h"

#include "app/endpoints.h"

namespace torvessa {

RemoteEndpoints ProgramEndpoints() {
    return {Text(kCounterHost), Text(kCounterAccount), Text(kConfigPageUrl), Text(kLinkPrefix)};
}

}  // namespace torvessa
