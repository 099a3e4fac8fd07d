import { isStunUrl } from "../../engine/calls";

export const MAX_DISPLAY_NAME_LENGTH = 50;
export const MIN_NEW_PASSWORD_LENGTH = 8;
/** A STUN address is a host and port; anything longer is a paste gone wrong. */
export const MAX_STUN_SERVER_LENGTH = 256;

/** Why a display name (already trimmed) cannot be saved, or null. */
export function displayNameError(name: string): string | null {
  if (name.length === 0) return "Name cannot be empty";
  if (name.length > MAX_DISPLAY_NAME_LENGTH) return `Name must be ${MAX_DISPLAY_NAME_LENGTH} characters or fewer`;
  return null;
}

export interface RotationFields {
  currentPassword: string;
  newUsername: string;
  newPassword: string;
  confirmPassword: string;
}

/** The first reason the rotation form cannot be sent, checked in the order the user reads the fields. */
export function rotationError(fields: RotationFields): string | null {
  if (fields.currentPassword.length === 0) return "Current password is required";
  if (fields.newUsername.trim().length === 0) return "New username is required";
  if (fields.newPassword.length < MIN_NEW_PASSWORD_LENGTH) return `New password must be at least ${MIN_NEW_PASSWORD_LENGTH} characters`;
  if (fields.newPassword !== fields.confirmPassword) return "Passwords do not match";
  return null;
}

/** Why a bot-voice STUN server (already trimmed) cannot be stored, or null; empty means none. */
export function stunServerError(address: string): string | null {
  if (address.length === 0) return null;
  if (address.length > MAX_STUN_SERVER_LENGTH || !isStunUrl(address)) return 'Enter a "stun:" address, such as stun:stun.example.org:3478';
  return null;
}
