// What the recruitment server sends. Identifiers are texts compared for
// equality only; dates are ISO 8601 texts. Lists marked optional count as
// empty when missing. The server may send more fields than these.

export type Id = string;
export type IsoDate = string;

export type Decision =
  "Pendiente de revisión" | "Aprobado" | "Rechazado" | "Contratado";

export type AiStatus =
  | "En cola"
  | "Procesando"
  | "Clasificado"
  | "Error IA"
  | "Sin texto"
  | "Sin IA";

export type AiVerdict = "Pre-aprobado" | "Pre-denegado";

export type CvOrigin =
  "app" | "importacion" | "sync_local" | "carpeta_servidor";

export type RequirementStatus = "Abierto" | "Cubierto" | "Cancelado";

export type Urgency = "Urgente" | "Media" | "Planificada";

export interface CurrentUser {
  fullName: string;
  jobTitle: string | null;
}

export interface ServerSettings {
  companyName: string;
  aiEnabled: boolean;
  aiConfigured: boolean;
  aiModel: string;
  aiFallbackModels: string[];
  aiPreapproveThreshold: number;
}

export interface AiQueue {
  aiEnabled: boolean;
  queued: number;
  processing: number;
  errors: number;
  sinIa: number;
  pausedUntil: IsoDate | null;
  model: string | null;
}

export interface Kpis {
  totalVacancies: number;
  filledVacancies: number;
  remainingVacancies: number;
  coveragePercent: number;
  preselectedOrHired: number;
  aiAgreementRate: number;
  avgProcessDays: number;
  totalProposalsSent: number;
  topBoardName: string;
  topBoardCandidates: number;
  totalCandidates: number;
  psychCompletedCount: number;
}

export interface OtherApplication {
  candidateId: Id;
  positionName: string;
  decision: Decision;
}

export interface MetricReport {
  technicalSpecsScore: number;
  experienceScore: number;
  educationCareerScore: number;
  psychScore: number;
  overallScore: number;
  fitVerdict: string;
  aiDetailedReport: string;
}

export interface PsychScores {
  estabilidadEmocional: number;
  toleranciaFaenaAltura: number;
  apegoSeguridadHSEC: number;
  trabajoEquipo: number;
  razonamientoOperativo: number;
}

export interface PsychEvaluation {
  // "Enviada", "Completada" or another state shown unchanged.
  status: string;
  accessCode: string;
  testBatteryName: string;
  scores: PsychScores | null;
  averageScore: number;
  aptitudeLevel: string;
  aiPsychObservation: string;
}

export interface ExcelTestRow {
  item: string;
  answer: string;
  score: number;
  concrete: boolean;
}

export interface ExcelTestResult {
  testName: string;
  fileName: string;
  // Shown as received, not parsed.
  uploadedAt: string;
  answeredCount: number;
  totalQuestions: number;
  autoComputedScore: number;
  passingScore: number;
  passed: boolean | null;
  // "Resultados Concretos", "Resultados Parciales" or another verdict.
  concreteVerdict: string;
  aiAnalysis: string;
  parsedRows: ExcelTestRow[];
}

/** One application: one person applying to one position. */
export interface Candidate {
  id: Id;
  personId: Id;
  fullName: string;
  firstNames?: string | null;
  lastNames?: string | null;
  documentId?: string | null;
  email?: string | null;
  phone?: string | null;
  age?: number | null;
  originLocation?: string | null;
  university?: string | null;
  career?: string | null;
  yearsWorked?: number | null;
  specifications?: string[];
  languages?: string[];
  licenses?: string[];
  workHistorySummary?: string | null;
  // Each id may name an application or a person.
  possibleSamePersonIds?: Id[];
  otherApplications?: OtherApplication[];
  positionId: Id;
  targetRoleTitle: string;
  sourceBoardId: Id;
  sourceBoardName: string;
  requirementId?: Id | null;
  createdAt: IsoDate;
  decision: Decision;
  managerScore?: number | null;
  managerNotes?: string | null;
  evaluatedBy?: string | null;
  evaluatedAt?: IsoDate | null;
  aiStatus: AiStatus;
  aiVerdict?: AiVerdict | null;
  aiAptitudeScore?: number | null;
  aiError?: string | null;
  aiReason?: string | null;
  aiStrengths?: string[];
  aiObservations?: string[];
  aiAppliedCriteria?: string[];
  aiModel?: string | null;
  aiClassifiedAt?: IsoDate | null;
  metricReport?: MetricReport;
  psychEvaluation: PsychEvaluation;
  // Newest first.
  excelTestResults?: ExcelTestResult[];
  cvFileId?: Id | null;
  cvFileName?: string | null;
  cvPath?: string | null;
  cvMissing: boolean;
  cvUploadedAt?: IsoDate | null;
  cvUploadedBy?: string | null;
  cvOrigin?: CvOrigin | null;
}

export interface Position {
  id: Id;
  name: string;
  area: string;
  parentId?: Id | null;
  // Absent counts as 0.
  sortOrder?: number;
  folderName: string;
  description: string;
  requiredSkills: string;
  technicalSpecifications: string;
  educationProfile: string;
  minYearsExperience: number;
  openRequirementsCount: number;
  candidatesCount: number;
}

/** A staffing requirement. */
export interface JobNeed {
  id: Id;
  positionId: Id;
  title: string;
  department: string;
  status: RequirementStatus;
  urgency: Urgency;
  vacancies: number;
  filledCount: number;
  openedAt: IsoDate;
  publishedSourceIds?: Id[];
  // Used when the ids name no source.
  publishedBoards?: string[];
}

/** A source of candidates. */
export interface JobBoard {
  id: Id;
  name: string;
  active: boolean;
  folderName: string;
  category: string;
  proposalsSent: number;
  candidatesReceived: number;
  shortlistedCount: number;
  hiredCount: number;
}

export interface BlockedCvFile {
  id: Id;
  originalName: string;
  positionId: Id;
  deletedBy: string;
  deletedAt: IsoDate;
}

export interface TestQuestion {
  [field: string]: unknown;
}

export interface CatalogTest {
  id: Id;
  name: string;
  category: string;
  targetArea: string;
  // Only its length is shown.
  questions: TestQuestion[];
  sourceFileName: string | null;
}

export interface StructuredReport {
  recommendation: string;
  concreteSummary: string;
  strengths: string[];
  watchouts: string[];
}

export interface AiMessage {
  id: Id;
  role: "user" | "assistant";
  content: string;
  createdAt: IsoDate;
  vote?: "up" | "down";
}

export interface AiConversation {
  id: Id;
  candidateId: Id;
  structuredReport?: StructuredReport;
  messages: AiMessage[];
}

/** The answer of GET /api/state and the `state` of every changing call. */
export interface Snapshot {
  companyName: string;
  hrChiefName: string;
  currentUser: CurrentUser;
  settings?: ServerSettings;
  aiQueue: AiQueue;
  kpis: Kpis;
  candidates: Candidate[];
  positions: Position[];
  jobNeeds: JobNeed[];
  jobBoards: JobBoard[];
  blockedCvFiles?: BlockedCvFile[];
  testCatalog?: CatalogTest[];
  aiConversations: AiConversation[];
}

/** Every changing call answers at least this; some add fields. */
export interface StateAnswer {
  state: Snapshot;
}

export interface User {
  fullName: string;
  jobTitle?: string | null;
  [field: string]: unknown;
}

export interface AuthAnswer {
  accessToken: string;
  user: User;
}
