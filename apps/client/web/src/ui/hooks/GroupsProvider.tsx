import { createContext, useContext, type ReactNode } from "react";
import { groupMessages, type GroupMessagesApi, type GroupRecord } from "../../engine/groups";
import { useChanges } from "./useChanges";

const GroupsContext = createContext<GroupMessagesApi>(groupMessages);

/** Hands the views another groups feature than the app's own (tests hand one of their own). */
export function GroupsProvider({ api, children }: { api: GroupMessagesApi; children: ReactNode }) {
  return <GroupsContext.Provider value={api}>{children}</GroupsContext.Provider>;
}

/** The group operations. */
export function useGroupMessages(): GroupMessagesApi {
  return useContext(GroupsContext);
}

/** The groups, re-read whenever a group or key changes. */
export function useGroupList(): GroupRecord[] {
  const api = useGroupMessages();
  useChanges(api.store.changes);
  return api.store.allGroups();
}
