import type {
  Id,
  PositionCreateAnswer,
  RequeueAnswer,
  RequirementCreateAnswer,
  RequirementStatus,
  StateAnswer,
  Urgency,
} from "../contract";
import { call } from "./client";
import { segment } from "./paths";

export interface PositionFields {
  name: string;
  area: string;
  folderName: string;
  description: string;
  requiredSkills: string;
  technicalSpecifications: string;
  minYearsExperience: number;
  educationProfile: string;
}

/** `parentId` null makes a position without superior. */
export function createPosition(
  fields: PositionFields & { parentId: Id | null },
): Promise<PositionCreateAnswer> {
  return call("/api/positions", { json: fields });
}

/** Edits the given fields, or moves the position with `parentId` alone. */
export function updatePosition(
  positionId: Id,
  change: PositionFields | { parentId: Id | null },
): Promise<StateAnswer> {
  return call(`/api/positions/${segment(positionId)}`, {
    method: "PATCH",
    json: change,
  });
}

export function deletePosition(positionId: Id): Promise<StateAnswer> {
  return call(`/api/positions/${segment(positionId)}`, { method: "DELETE" });
}

/** Sends every application to the position back to the AI. */
export function reclassifyPosition(positionId: Id): Promise<RequeueAnswer> {
  return call(`/api/positions/${segment(positionId)}/reclassify`, {
    method: "POST",
  });
}

export interface RequirementInput {
  positionId: Id;
  quantity: number;
  urgency: Urgency;
  targetDaysToFill: number;
  context: string;
  extraSkills: string;
  publishedSourceIds: Id[];
}

export function createRequirement(
  input: RequirementInput,
): Promise<RequirementCreateAnswer> {
  return call("/api/requirements", { json: input });
}

export function updateRequirement(
  requirementId: Id,
  change: Partial<RequirementInput> & { status?: RequirementStatus },
): Promise<StateAnswer> {
  return call(`/api/requirements/${segment(requirementId)}`, {
    method: "PATCH",
    json: change,
  });
}

/** Records that a source was sent the requirement's proposal. */
export function recordProposal(
  sourceId: Id,
  requirementId: Id,
): Promise<StateAnswer> {
  return call(`/api/sources/${segment(sourceId)}/proposals`, {
    json: { requirementId },
  });
}
