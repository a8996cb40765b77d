import type { Snapshot } from "../core/contract";

/**
 * Some assessment calls answer without a snapshot; then the one shown is
 * loaded again once the call is through.
 */
export function reloadingIfStateless<A extends { state?: Snapshot }>(
  refresh: () => Promise<void>,
  send: () => Promise<A>,
): () => Promise<A> {
  return async () => {
    const answer = await send();
    if (!answer.state) void refresh();
    return answer;
  };
}
