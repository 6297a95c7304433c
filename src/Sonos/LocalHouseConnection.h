#pragma once

#include "Sonos/GuestHouse.h"

#include <functional>

// Every house operation on the local network, as replaceable function
// values. A default-made connection talks to the real speakers over the
// shared transport and finds them with the speaker finder.
struct LocalHouseConnection {
    using Discover = std::function<QCoro::Task<GuestHouse::Snapshot>(CancelToken)>;
    using NowPlaying = std::function<QCoro::Task<std::optional<GuestHouse::Now>>(QString host, CancelToken)>;
    // (coordinator id of the group to join, host of the joining speaker)
    using Join = std::function<QCoro::Task<bool>(QString coordinatorId, QString host, CancelToken)>;
    using Separate = std::function<QCoro::Task<bool>(QString host, CancelToken)>;
    // (new coordinator's id, host of the current coordinator)
    using Delegate = std::function<QCoro::Task<bool>(QString coordinatorId, QString host, CancelToken)>;

    Discover discover;
    NowPlaying nowPlaying;
    Join join;
    Separate separate;
    Delegate delegate;

    // The production operations.
    LocalHouseConnection();
    LocalHouseConnection(Discover discover, NowPlaying nowPlaying, Join join, Separate separate, Delegate delegate);
    // The real operations over `transport`, finding speakers with `hosts`.
    static LocalHouseConnection live(GuestHouse::Transport transport = HttpTransport::shared(),
        SpeakerHostsLookup hosts = defaultSpeakerHosts());

    // The speaker at `host` joins the group coordinated by `coordinatorId`.
    static QCoro::Task<bool> joinGroup(QString coordinatorId, QString host,
        GuestHouse::Transport transport = HttpTransport::shared(), CancelToken cancel = {});
};
