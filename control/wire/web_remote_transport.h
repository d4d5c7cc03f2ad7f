#pragma once

// The Asio side of a connection, for the servers' .cpp files only.

#include <boost/asio/ip/tcp.hpp>

#include "control/wire/web_remote_connection.h"

namespace vorlantic {

struct WebRemoteConnection::Transport {
  boost::asio::ip::tcp::socket socket;
};

}  // namespace vorlantic
