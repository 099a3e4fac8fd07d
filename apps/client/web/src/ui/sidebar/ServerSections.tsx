import { getKnownServers, knownServersChanged } from "../../network/known-servers";
import type { NetworkApi } from "../hooks/NetworkProvider";
import { useChanges } from "../hooks/useChanges";
import type { People } from "../hooks/usePeople";
import { ContactAction } from "./ContactAction";
import { PeerRow } from "./PeerRow";

interface ServerEntry {
  url: string;
  version?: string;
}

/** The map's servers plus every known server it lacks, in URL order. */
function serverEntries(network: NetworkApi): ServerEntry[] {
  const entries = new Map<string, ServerEntry>((network.topology?.servers ?? []).map((server) => [server.url, server]));
  for (const url of getKnownServers()) if (!entries.has(url)) entries.set(url, { url });
  return [...entries.values()].sort((a, b) => (a.url < b.url ? -1 : a.url > b.url ? 1 : 0));
}

const withoutScheme = (url: string) => url.replace(/^wss?:\/\//, "");

/** One section per signaling server, with the map's peers on it. */
export function ServerSections({
  network,
  people,
  onSelectNode,
  onSelectPeer,
}: {
  network: NetworkApi;
  people: People;
  onSelectNode: (url: string) => void;
  onSelectPeer: (peerId: string) => void;
}) {
  useChanges(knownServersChanged);
  const localId = network.identity.public_key;
  const mapPeers = network.topology?.peers ?? [];
  return (
    <>
      {serverEntries(network).map((server) => {
        const peers = mapPeers.filter((peer) => peer.serverUrl === server.url);
        const others = peers.filter((peer) => peer.peerId !== localId).length;
        const state = network.hopping ? "switching" : server.url === network.connectedServerUrl ? "in-use" : "idle";
        return (
          <section key={server.url} className="sidebar-section server-section" data-server={server.url}>
            <button type="button" className="server-row" onClick={() => onSelectNode(server.url)}>
              <span className={`dot server-${state}`} />
              <span className="server-url">
                {withoutScheme(server.url)}
                {server.version ? ` (v${server.version})` : ""}
              </span>
              <span className="muted">{`(${others}p)`}</span>
            </button>
            <ul>
              {peers.map((peer) => {
                const self = peer.peerId === localId;
                const version = network.peerVersions.get(peer.peerId);
                const suffix = self ? " (you)" : version ? ` (v${version})` : undefined;
                return (
                  <PeerRow
                    key={peer.peerId}
                    peerId={peer.peerId}
                    name={people.nameOf(peer.peerId)}
                    presence={self ? "self" : people.presenceOf(peer.peerId)}
                    bot={!self && people.isBot(peer.peerId)}
                    suffix={suffix}
                    unread={people.unreadOf(peer.peerId)}
                    onSelect={() => onSelectPeer(peer.peerId)}
                  >
                    {!self && <ContactAction peerId={peer.peerId} people={people} askLabel="Send contact request" />}
                  </PeerRow>
                );
              })}
            </ul>
          </section>
        );
      })}
    </>
  );
}
