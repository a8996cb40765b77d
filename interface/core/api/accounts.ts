import type {
  AccountAnswer,
  Invitation,
  NewInvitation,
  RegistrationInfo,
} from "../contract";
import { call } from "./client";
import { segment } from "./paths";

/** Sent without a token: the registration screen asks before anyone signs in. */
export function loadRegistrationInfo(): Promise<RegistrationInfo> {
  return call("/api/auth/registration");
}

/** Only the members given change. */
export interface AccountChange {
  isActive?: boolean;
  isAdmin?: boolean;
}

/**
 * An administrator's change of another account; taking a right away ends
 * that account's sessions.
 */
export function updateAccount(
  userId: string,
  change: AccountChange,
): Promise<AccountAnswer> {
  return call(`/api/users/${segment(userId)}`, {
    method: "PATCH",
    json: change,
  });
}

export function listInvitations(): Promise<Invitation[]> {
  return call("/api/invitations");
}

/** The answer holds the code: the only time it can be read. */
export function createInvitation(
  note: string,
  days: number,
): Promise<NewInvitation> {
  return call("/api/invitations", { json: { note, days } });
}

export function revokeInvitation(
  invitationId: string,
): Promise<{ id: string; status: string }> {
  return call(`/api/invitations/${segment(invitationId)}`, {
    method: "DELETE",
  });
}
