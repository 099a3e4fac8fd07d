import type { NetworkApi } from "../hooks/NetworkProvider";

/** Facts about one signaling server, with a way to switch to it. */
export function NodeInfo({ url, network }: { url: string; network: NetworkApi | null }) {
  const server = network?.topology?.servers.find((candidate) => candidate.url === url);
  const connected = network?.connectedServerUrl === url;
  return (
    <section className="node-info">
      <h2>Node Info</h2>
      <h3>Node</h3>
      <p className="mono">{url}</p>
      {server?.version && <p>{`v${server.version}`}</p>}
      <p>{`${server?.peerCount ?? 0} peers`}</p>
      <p>{server?.geo ? `${server.geo.lat.toFixed(2)}, ${server.geo.lng.toFixed(2)}` : "Location unknown"}</p>
      {connected ? (
        <p className="connected">Connected</p>
      ) : (
        <button type="button" onClick={() => network?.switchNode(url)} disabled={!network}>
          Connect
        </button>
      )}
    </section>
  );
}
